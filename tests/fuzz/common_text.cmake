# libFuzzer target for the field reader of the shared text core (with the quoted-line round
# trip and the code page conversion, which see the same kind of outside text).
add_executable(fuzz_csv_field ${CMAKE_CURRENT_LIST_DIR}/fuzz_csv_field.cpp)
target_link_libraries(fuzz_csv_field PRIVATE rh_options rh_common)
target_compile_options(fuzz_csv_field PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_csv_field PRIVATE -fsanitize=fuzzer)
add_test(NAME fuzz.csv_field COMMAND fuzz_csv_field -max_total_time=10 -rss_limit_mb=2048)
set_tests_properties(fuzz.csv_field PROPERTIES LABELS fuzz)
