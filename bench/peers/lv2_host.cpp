/*
 * Runs one stereo LV2 plug-in in process through lilv. Loading reads a bundle, sorts the plug-in's
 * ports into audio and control, instantiates it and connects a buffer to each port before
 * activation. Control values then pass through shared memory: the plug-in holds pointers into the
 * same float array that the setter and getter index by port symbol. Loading must succeed before
 * the first block is run, and blocks must not exceed the maximum length given at load.
 */
#include "bench/peers/lv2_host.h"

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <limits>
#include <mutex>

namespace CorvaneEQ::bench {

namespace {
// The URID map the plug-in requires: strings to stable integers.
struct UridTable {
    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;

    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<UridTable*>(handle);
        std::lock_guard<std::mutex> lock(self->mutex);
        // The size is read before the insertion, so ids start at 1; LV2 reserves 0 for a failed
        // mapping. A second request for the first URI finds its entry and returns 1 again, while a
        // new one gets 2.
        auto [it, inserted] = self->ids.emplace(uri, static_cast<LV2_URID>(self->ids.size() + 1));
        return it->second;
    }
};
}  // namespace

struct Lv2Plugin::Impl {
    LilvWorld* world = nullptr;
    LilvInstance* instance = nullptr;
    UridTable urids;
    // Holds the address of a sibling member, as the feature below does, so an Impl must stay where
    // it was built; the owning pointer keeps it there.
    LV2_URID_Map map{&urids, &UridTable::map};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    std::map<std::string, uint32_t> controlIndex;
    std::vector<float> controls;
    std::vector<uint32_t> audioIn, audioOut;
    std::vector<float> silence;
    std::vector<float> discard;

    // The instance goes before the world that holds its plug-in's data. This also cleans up after
    // a load that failed halfway, where either pointer may be null.
    ~Impl() {
        if (instance != nullptr) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        if (world != nullptr) lilv_world_free(world);
    }
};

Lv2Plugin::Lv2Plugin() : impl_(std::make_unique<Impl>()) {}

Lv2Plugin::~Lv2Plugin() = default;

bool Lv2Plugin::load(const std::string& bundlePath, const std::string& uri, double sampleRate, int maxBlock,
                     std::string* error) {
    auto fail = [&](const char* why) {
        if (error != nullptr) *error = why;
        return false;
    };
    Impl& p = *impl_;
    p.world = lilv_world_new();
    std::string bundleUri = "file://" + bundlePath;
    // LV2 bundle URIs must end in a slash, or relative names inside the bundle resolve against its
    // parent directory.
    if (bundleUri.back() != '/') bundleUri += '/';
    LilvNode* bundle = lilv_new_uri(p.world, bundleUri.c_str());
    lilv_world_load_bundle(p.world, bundle);
    lilv_node_free(bundle);

    LilvNode* pluginUri = lilv_new_uri(p.world, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(p.world), pluginUri);
    lilv_node_free(pluginUri);
    if (plugin == nullptr) return fail("plug-in not found in bundle");

    LilvNode* inputClass = lilv_new_uri(p.world, LILV_URI_INPUT_PORT);
    LilvNode* audioClass = lilv_new_uri(p.world, LILV_URI_AUDIO_PORT);
    LilvNode* controlClass = lilv_new_uri(p.world, LILV_URI_CONTROL_PORT);
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    // Sized once, one slot per port index; resizing it after the ports are connected would leave
    // the plug-in with dangling pointers.
    p.controls.assign(ports, 0.0f);
    std::vector<float> defaults(ports, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool isInput = lilv_port_is_a(plugin, port, inputClass);
        if (lilv_port_is_a(plugin, port, audioClass)) {
            (isInput ? p.audioIn : p.audioOut).push_back(i);
        } else if (lilv_port_is_a(plugin, port, controlClass)) {
            // A port without a default reports NaN, which is unequal to itself, so it starts at 0.
            p.controls[i] = defaults[i] == defaults[i] ? defaults[i] : 0.0f;
            p.controlIndex[lilv_node_as_string(lilv_port_get_symbol(plugin, port))] = i;
        }
    }
    lilv_node_free(inputClass);
    lilv_node_free(audioClass);
    lilv_node_free(controlClass);
    if (p.audioIn.size() < 2 || p.audioOut.size() < 2) return fail("not a stereo plug-in");

    const LV2_Feature* features[] = {&p.mapFeature, nullptr};
    p.instance = lilv_plugin_instantiate(plugin, sampleRate, features);
    if (p.instance == nullptr) return fail("instantiation failed");
    // Every port needs a buffer, also the ones the benchmark ignores.
    p.silence.assign(static_cast<std::size_t>(maxBlock), 0.0f);
    p.discard.assign(static_cast<std::size_t>(maxBlock), 0.0f);
    // Gives all ports a one-float slot first; the next two loops then move the audio ports to
    // full-length buffers.
    for (uint32_t i = 0; i < ports; ++i) lilv_instance_connect_port(p.instance, i, &p.controls[i]);
    for (uint32_t i : p.audioIn) lilv_instance_connect_port(p.instance, i, p.silence.data());
    for (uint32_t i : p.audioOut) lilv_instance_connect_port(p.instance, i, p.discard.data());
    lilv_instance_activate(p.instance);
    return true;
}

bool Lv2Plugin::setControl(const std::string& symbol, float value) {
    auto it = impl_->controlIndex.find(symbol);
    if (it == impl_->controlIndex.end()) return false;
    // The plug-in sees the new value in its next run, with no further call.
    impl_->controls[it->second] = value;
    return true;
}

float Lv2Plugin::control(const std::string& symbol) const {
    auto it = impl_->controlIndex.find(symbol);
    return it == impl_->controlIndex.end() ? std::numeric_limits<float>::quiet_NaN() : impl_->controls[it->second];
}

void Lv2Plugin::run(const float* inL, const float* inR, float* outL, float* outR, int numSamples) {
    Impl& p = *impl_;
    // Only the first two ports each way are reconnected per block; further audio inputs keep
    // reading silence and further outputs keep writing to the discard buffer.
    lilv_instance_connect_port(p.instance, p.audioIn[0], const_cast<float*>(inL));
    lilv_instance_connect_port(p.instance, p.audioIn[1], const_cast<float*>(inR));
    lilv_instance_connect_port(p.instance, p.audioOut[0], outL);
    lilv_instance_connect_port(p.instance, p.audioOut[1], outR);
    lilv_instance_run(p.instance, static_cast<uint32_t>(numSamples));
}

}  // namespace CorvaneEQ::bench
