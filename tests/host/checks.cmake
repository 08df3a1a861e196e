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
