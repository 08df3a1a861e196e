/*
 * Lists the ids the value table holds and fills it with normalised defaults, core parameters first
 * and the registry's feature parameters after them.
 */
#include "plugin/value_table_setup.h"

#include "feature/feature_registry.h"
#include "feature/processor_feature_host.h"
#include "plugin/core_parameters.h"

namespace CorvaneEQ {

std::vector<ParamId> valueTableIds(const FeatureRegistry& registry) {
    std::vector<ParamId> ids;
    ids.reserve(coreParameters().size() + registry.params().size());
    for (const ParamDef& def : coreParameters()) ids.push_back(def.id);
    for (const ParamDef& def : registry.params()) ids.push_back(def.id);
    return ids;
}

void storeCoreDefaults(ValueTable& table) {
    for (const ParamDef& def : coreParameters()) table.set(def.id, static_cast<float>(def.defaultNormalized));
}

// The parts are told last, when the table already holds the complete set of defaults, core values
// included.
void setDefaultParameters(ValueTable& table, ProcessorFeatureHost& host) {
    storeCoreDefaults(table);
    host.seedFeatureDefaults(table);
    for (const ParamDef& def : host.registry().params())
        host.processorPartsParameterChanged(def.id, static_cast<float>(def.defaultNormalized));
}

}  // namespace CorvaneEQ
