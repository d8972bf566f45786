#pragma once
// The choice of automatic runs, kept in schedule.ini of the program folder: off, or every 30, 60
// or 180 minutes.
#include <array>
#include <filesystem>
#include <string>

#include "common/text.h"

namespace watch {

inline constexpr const char* kScheduleFile = "schedule.ini";
// Minutes between automatic runs; 0 is off.
inline constexpr std::array<int, 4> kScheduleChoices{0, 30, 60, 180};

bool is_schedule_choice(int minutes);

struct Schedule {
  int minutes = 0;
  bool readable = true;  // false: the file exists but could not be read; it is left alone
};

// "[schedule]" with "interval_minutes=N", CR LF lines.
common::Text schedule_text(int minutes);
// A value that is missing or not one of the choices reads as off.
int parse_schedule(const std::string& bytes);
// Missing file: off. Unreadable file: off and readable false.
Schedule load_schedule(const std::filesystem::path& file);
// Replaces the file whole (write_file_atomic); throws FileError. A value that is not a choice is
// written as off.
void save_schedule(const std::filesystem::path& file, int minutes);

}  // namespace watch
