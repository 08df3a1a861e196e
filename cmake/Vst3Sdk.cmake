# The VST3 SDK subset that Debian ships inside its JUCE module sources,
# compiled from where the package installs it (never copied into this tree).
set(VST3_SDK_ROOT "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
    CACHE PATH "Root of the VST3 SDK sources (pluginterfaces, base, public.sdk)")

if(NOT EXISTS "${VST3_SDK_ROOT}/pluginterfaces/base/funknown.h")
    message(FATAL_ERROR "VST3 SDK not found at ${VST3_SDK_ROOT}; "
                        "install juce-modules-source-data (scripts/setup.sh does)")
endif()

set(_vst3_sources
    base/source/baseiids.cpp
    base/source/fbuffer.cpp
    base/source/fdebug.cpp
    base/source/fobject.cpp
    base/source/fstreamer.cpp
    base/source/fstring.cpp
    base/source/updatehandler.cpp
    base/thread/source/flock.cpp
    pluginterfaces/base/conststringtable.cpp
    pluginterfaces/base/coreiids.cpp
    pluginterfaces/base/funknown.cpp
    pluginterfaces/base/ustring.cpp
    public.sdk/source/common/memorystream.cpp
    public.sdk/source/common/pluginview.cpp
    public.sdk/source/vst/hosting/hostclasses.cpp
    public.sdk/source/vst/hosting/pluginterfacesupport.cpp
    public.sdk/source/vst/vstbus.cpp
    public.sdk/source/vst/vstcomponent.cpp
    public.sdk/source/vst/vstcomponentbase.cpp
    public.sdk/source/vst/vsteditcontroller.cpp
    public.sdk/source/vst/vstinitiids.cpp
    public.sdk/source/vst/vstparameters.cpp
    public.sdk/source/vst/vstpresetfile.cpp
)
list(TRANSFORM _vst3_sources PREPEND "${VST3_SDK_ROOT}/")
# Interface ids the subset declares but never defines; compiled with the SDK
# so the plug-in and our test host share one definition.
list(APPEND _vst3_sources "${PROJECT_SOURCE_DIR}/vst3/sdk/interface_ids.cpp")

add_library(vst3sdk STATIC ${_vst3_sources})
set_target_properties(vst3sdk PROPERTIES POSITION_INDEPENDENT_CODE ON)
# Not our code: its warnings are not ours to fix.
target_compile_options(vst3sdk PRIVATE -w)
target_include_directories(vst3sdk SYSTEM PUBLIC "${VST3_SDK_ROOT}")
target_link_libraries(vst3sdk PUBLIC Threads::Threads)
