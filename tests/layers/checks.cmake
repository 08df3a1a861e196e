# The source tree keeps its layers: no file includes from a layer above its
# own (scripts/check-layers.sh lists the layers).
add_test(NAME SourcesIncludeOnlyFromTheirLayerOrBelow
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/check-layers.sh" "${PROJECT_SOURCE_DIR}")
