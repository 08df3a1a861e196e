# Checks of the built module that are not GoogleTest programs.

# The module exports exactly its entry points.
add_test(NAME ModuleExportsExactlyTheEntryPoints
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/check-exports.sh" "${CORVANE_MODULE_PATH}")

# A real third-party host finds the plug-in: Ardour's VST3 scanner. Its
# process cannot host a sanitizer-instrumented module, so the sanitizer
# stages skip it.
add_test(NAME ArdourScannerFindsCorvaneEQ
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/check-ardour-scan.sh" "${CORVANE_BUNDLE_DIR}")
set_tests_properties(ArdourScannerFindsCorvaneEQ PROPERTIES LABELS no-sanitizer TIMEOUT 120)

# The render tool applies parameter settings and state files end to end.
add_test(NAME RenderToolAppliesASavedState
    COMMAND ${CMAKE_COMMAND} -DRENDER=$<TARGET_FILE:corvaneeq-render>
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/render-state-check
            -P ${CMAKE_CURRENT_LIST_DIR}/render_state_check.cmake)
set_tests_properties(RenderToolAppliesASavedState PROPERTIES TIMEOUT 120)

# The editor view's tests drive a private X server: pointer and keys come in
# through the XTest extension.
pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)
target_link_libraries(host_tests PRIVATE PkgConfig::XCB_XTEST)
