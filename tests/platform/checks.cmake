# The X11 key tests hold a modifier down through the XTest extension, as a
# user's keyboard would.
if(TARGET platform_tests)
    pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)
    target_link_libraries(platform_tests PRIVATE PkgConfig::XCB_XTEST)
endif()
