#pragma once

#include <vector>

#include "params/param_ids.h"
#include "params/value_table.h"

// The processor's value table as the plug-in sets it up: which ids it holds
// and what they start at. Here rather than beside the table because the
// answers come from the core parameters and the feature registry, which sit
// above the table's layer.
namespace CorvaneEQ {

class FeatureRegistry;
class ProcessorFeatureHost;

// Every core parameter and every accepted feature parameter of the registry.
std::vector<ParamId> valueTableIds(const FeatureRegistry& registry);

// Stores every core parameter's default; only the table changes.
void storeCoreDefaults(ValueTable& table);

// The processor's default values: the core defaults, then every accepted
// feature parameter's normalised default (not its legacy default), each
// also handed to its feature's processor part. Only the table and the parts
// hear of them; nothing is applied to the engine.
void setDefaultParameters(ValueTable& table, ProcessorFeatureHost& host);

}  // namespace CorvaneEQ
