// The editor's size and scale travel with the project: saved by one
// instance's controller, restored into another's, whose editor then opens
// at them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "editor/editor_state_registry.h"
#include "platform/user_data_folder.h"
#include "pluginterfaces/gui/iplugview.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/in_process_plugin.h"

namespace CorvaneEQ::ui {
namespace {

using editor::EditorState;
using editor::EditorStateRegistry;

// Stores an editor state under one plug-in's controller, carries it through the saved controller
// state into a second plug-in, and checks both the registry entry and the size of the view created
// from it. The registry is shared by both instances and keyed by controller pointer, which this
// helper obtains; it answers null if the controller is not an EditController.
const Steinberg::Vst::EditController* keyOf(test::InProcessPlugin& plugin) {
    return dynamic_cast<Steinberg::Vst::EditController*>(plugin.instance.controller());
}

TEST(UiProjectStateTest, TheProjectsStateOpensTheNextEditor) {
    test::TempFolder temp;
    const platform::ScopedUserDataFolder userData(temp.path());
    test::InProcessPlugin saving;
    test::InProcessPlugin restoring;
    ASSERT_TRUE(saving.create());
    ASSERT_TRUE(restoring.create());
    ASSERT_NE(keyOf(saving), nullptr);

    EditorStateRegistry::instance().storeState(keyOf(saving), {editor::kFixedMode, 1.25, 1600, 1000});
    std::vector<std::uint8_t> project;
    ASSERT_TRUE(saving.instance.getControllerState(project));
    ASSERT_EQ(restoring.instance.setControllerState(project), Steinberg::kResultOk);

    EditorState state;
    ASSERT_TRUE(EditorStateRegistry::instance().readState(keyOf(restoring), state));
    EXPECT_EQ(state, (EditorState{editor::kFixedMode, 1.25, 1600, 1000}));
    // Without a display there is no work area to give way to.
    const char* display = std::getenv("DISPLAY");
    // Copied before unsetenv, which may invalidate the text that getenv points to.
    const std::string saved = display != nullptr ? display : "";
    ::unsetenv("DISPLAY");
    auto view = Steinberg::owned(restoring.instance.controller()->createView("editor"));
    // Put back before the assertions, so a failure cannot leave later tests without a display.
    if (display != nullptr) ::setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_NE(view, nullptr);
    Steinberg::ViewRect size;
    ASSERT_EQ(view->getSize(&size), Steinberg::kResultTrue);
    // The view reports pixels: 1600 * 1.25 = 2000 and 1000 * 1.25 = 1250.
    EXPECT_EQ(size.getWidth(), 2000);
    EXPECT_EQ(size.getHeight(), 1250);
}

}  // namespace
}  // namespace CorvaneEQ::ui
