#include "editor/live_data_source.h"

#include "engine/live_data.h"

namespace CorvaneEQ {

EqLiveData& editorLiveData(const CorvaneEQController&) { return EqLiveData::instance(); }

}  // namespace CorvaneEQ
