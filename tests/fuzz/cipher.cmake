# libFuzzer target for Decode and the profile text reader.
add_executable(fuzz_decode ${CMAKE_CURRENT_LIST_DIR}/fuzz_decode.cpp)
target_link_libraries(fuzz_decode PRIVATE rh_options rh_common)
target_compile_options(fuzz_decode PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_decode PRIVATE -fsanitize=fuzzer)
add_test(NAME fuzz.decode COMMAND fuzz_decode -max_total_time=10 -rss_limit_mb=2048)
set_tests_properties(fuzz.decode PROPERTIES LABELS fuzz)
