/*
 * Converts the interval between automatic runs to and from its ini form, admitting only the values
 * of kScheduleChoices when reading and when writing.
 */
#include "watch/schedule.h"

#include <algorithm>

#include "common/files.h"
#include "common/ini.h"

namespace watch {

namespace {

constexpr const char* kSection = "schedule";
constexpr const char* kKey = "interval_minutes";

int minutes_of(const common::IniFile& ini) {
  const long v = ini.get_int(kSection, kKey, 0);
  // Compared as long before narrowing, so an oversized number cannot wrap round to a valid choice;
  // 45 matches nothing and gives 0.
  for (int choice : kScheduleChoices)
    if (v == choice) return choice;
  return 0;
}

}  // namespace

bool is_schedule_choice(int minutes) {
  return std::find(kScheduleChoices.begin(), kScheduleChoices.end(), minutes) !=
         kScheduleChoices.end();
}

common::Text schedule_text(int minutes) {
  common::IniFile ini;
  ini.set(kSection, kKey, std::to_string(is_schedule_choice(minutes) ? minutes : 0));
  return ini.serialize();
}

int parse_schedule(const std::string& bytes) {
  return minutes_of(common::IniFile::parse(bytes));
}

Schedule load_schedule(const std::filesystem::path& file) {
  try {
    return {minutes_of(common::IniFile::load(file)), true};
  } catch (const common::FileError&) {
    // The false flag tells this 0 from a file that really says off.
    return {0, false};
  }
}

void save_schedule(const std::filesystem::path& file, int minutes) {
  common::write_file_atomic(file, schedule_text(minutes));
}

}  // namespace watch
