# A short libFuzzer run over the chunk container and payload parsers.
# libFuzzer ships with clang rather than with the build's compiler, so the
# fuzzer is compiled by clang directly from the codec's sources, which need
# nothing but the standard library. ThreadSanitizer builds leave it out.
find_program(CORVANE_CLANGXX NAMES clang++ clang++-14)
if(CORVANE_CLANGXX AND NOT CORVANE_SANITIZE MATCHES "thread")
    set(_fuzzer "${CMAKE_CURRENT_BINARY_DIR}/chunk_parsers_fuzzer")
    set(_fuzz_sources
        "${PROJECT_SOURCE_DIR}/tests/feature/chunk_parsers_fuzzer.cpp"
        "${PROJECT_SOURCE_DIR}/feature/byte_codec.cpp"
        "${PROJECT_SOURCE_DIR}/feature/feature_chunks.cpp")
    add_custom_command(OUTPUT "${_fuzzer}"
        COMMAND "${CORVANE_CLANGXX}" -std=c++20 -g -O1 -Wall -Wextra
                -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
                "-I${PROJECT_SOURCE_DIR}" ${_fuzz_sources} -o "${_fuzzer}"
        DEPENDS ${_fuzz_sources} "${PROJECT_SOURCE_DIR}/feature/byte_codec.h"
                "${PROJECT_SOURCE_DIR}/feature/feature_chunks.h"
        COMMENT "Building the chunk parser fuzzer with clang"
        VERBATIM)
    add_custom_target(corvaneeq_chunk_parsers_fuzzer ALL DEPENDS "${_fuzzer}")
    add_test(NAME FeatureChunkParsersFuzz
        COMMAND "${_fuzzer}" -max_total_time=5 -seed=1 -use_value_profile=1 -rss_limit_mb=2048
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    set_tests_properties(FeatureChunkParsersFuzz PROPERTIES TIMEOUT 60)
endif()
