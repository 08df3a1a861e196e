# The loadable module and its bundle:
#   CorvaneEQ.vst3/Contents/x86_64-linux/CorvaneEQ.so
#   CorvaneEQ.vst3/Contents/Resources/
add_library(CorvaneEQ MODULE)
target_link_libraries(CorvaneEQ PRIVATE corvaneeq_plugin)
set_target_properties(CorvaneEQ PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${CORVANE_BUNDLE_DIR}/Contents/x86_64-linux"
    LINK_DEPENDS "${PROJECT_SOURCE_DIR}/plugin/exports.map")
target_link_options(CorvaneEQ PRIVATE
    "-Wl,--version-script=${PROJECT_SOURCE_DIR}/plugin/exports.map"
    "-Wl,--no-undefined")
add_dependencies(CorvaneEQ corvaneeq_resources)

set(CORVANE_MODULE_PATH "${CORVANE_BUNDLE_DIR}/Contents/x86_64-linux/CorvaneEQ.so")

# Where Linux VST3 hosts look for per-user plug-ins.
set(CORVANE_INSTALL_VST3_DIR "$ENV{HOME}/.vst3" CACHE PATH "Folder the bundle is installed into")
add_custom_target(install-bundle
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CORVANE_INSTALL_VST3_DIR}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${CORVANE_INSTALL_VST3_DIR}/CorvaneEQ.vst3"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${CORVANE_BUNDLE_DIR}" "${CORVANE_INSTALL_VST3_DIR}/CorvaneEQ.vst3"
    DEPENDS CorvaneEQ
    COMMENT "Installing CorvaneEQ.vst3 into ${CORVANE_INSTALL_VST3_DIR}")
