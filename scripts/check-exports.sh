#!/usr/bin/env bash
# Fails unless the module's dynamic symbol table defines exactly the VST3
# entry points and the feature registry report.
set -euo pipefail
module=$1
expected="CorvaneEQ_FeatureRegistryReport
ExitDll
GetPluginFactory
InitDll
ModuleEntry
ModuleExit"
actual=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
if [ "$actual" != "$expected" ]; then
    echo "exports of $module differ:"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
echo "exports: $(echo $actual)"
