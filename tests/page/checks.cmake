# The editor page in Debian's chromium, driven by playwright-core (installed
# by scripts/setup.sh from package-lock.json). It loads the bundle's own
# Resources and saves screenshots of the main states into the build tree.
# The page holds no native code, so the sanitizer builds leave it out.
find_program(CORVANE_NODE node REQUIRED)
add_test(NAME PageEditorTest
    COMMAND "${CORVANE_NODE}" --test --test-reporter=tap "${CMAKE_CURRENT_LIST_DIR}/editor_page_test.mjs")
set_tests_properties(PageEditorTest PROPERTIES
    TIMEOUT 300
    LABELS "page;no-sanitizer"
    ENVIRONMENT "CORVANE_RESOURCES=${CORVANE_BUNDLE_DIR}/Contents/Resources;CORVANE_PAGE_ARTIFACTS=${CMAKE_BINARY_DIR}/page-artifacts")

# The page's frame cost with 24 bands, spectrum and meters running. It
# prints the figures and fails only when it could not measure.
add_test(NAME PageFrameCostBench COMMAND "${CORVANE_NODE}" "${CMAKE_CURRENT_LIST_DIR}/frame_cost_bench.mjs")
set_tests_properties(PageFrameCostBench PROPERTIES
    TIMEOUT 120
    LABELS "page;bench;no-sanitizer"
    ENVIRONMENT "CORVANE_RESOURCES=${CORVANE_BUNDLE_DIR}/Contents/Resources")

# The embedded editor's test reads the screen of its private X server.
pkg_check_modules(PAGE_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(page_tests PRIVATE PkgConfig::PAGE_XCB)
