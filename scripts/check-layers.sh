#!/usr/bin/env bash
# Fails unless every source file includes only from its own layer or below,
# listing the includes that reach up. Lowest first:
#   0  platform/, params/, and vst3/ (which supplements the SDK, so it may
#      include only itself, the SDK and the platform services: the module
#      entry finds its own file through platform/)
#   1  engine/ (also nothing of VST3: neither the SDK nor vst3/)
#   2  feature/
#   3  plugin/, webview/, editor/, presets/, features/<name>/
#   4  host/, tests/ and bench/, which may use everything and are not checked
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

level_of() {
    case $1 in
        platform|params|vst3) echo 0 ;;
        engine) echo 1 ;;
        feature) echo 2 ;;
        plugin|webview|editor|presets|features) echo 3 ;;
        host|tests|bench) echo 4 ;;
        *) echo "" ;;
    esac
}

sdk_folder() {
    case $1 in
        pluginterfaces|public.sdk|base) return 0 ;;
        *) return 1 ;;
    esac
}

status=0
checked=0
for layer in platform params vst3 engine feature plugin webview editor presets features; do
    [ -d "$layer" ] || continue
    own=$(level_of "$layer")
    while IFS= read -r -d '' file; do
        checked=$((checked + 1))
        # Each include as "line folder path"; angle brackets too, so that a
        # project header cannot slip through as a system one.
        while IFS=$'\t' read -r line folder path; do
            reason=""
            if [ "$layer" = vst3 ]; then
                if [ "$folder" != vst3 ] && [ "$folder" != platform ] && [ -n "$(level_of "$folder")" ]; then
                    reason="vst3/ supplements the SDK and may include only vst3/, platform/ and SDK headers"
                fi
            elif [ "$layer" = engine ] && { [ "$folder" = vst3 ] || sdk_folder "$folder"; }; then
                reason="the engine knows nothing of VST3"
            else
                theirs=$(level_of "$folder")
                if [ -n "$theirs" ] && [ "$theirs" -gt "$own" ]; then
                    reason="$layer/ (layer $own) may not include $folder/ (layer $theirs)"
                fi
            fi
            if [ -n "$reason" ]; then
                echo "$file:$line: #include \"$path\": $reason"
                status=1
            fi
        done < <(awk '
            match($0, /^[ \t]*#[ \t]*include[ \t]*["<][^">]+[">]/) {
                spec = substr($0, RSTART, RLENGTH)
                sub(/^[ \t]*#[ \t]*include[ \t]*["<]/, "", spec)
                sub(/[">]$/, "", spec)
                n = index(spec, "/")
                if (n > 0) printf "%d\t%s\t%s\n", NR, substr(spec, 1, n - 1), spec
            }' "$file")
    done < <(find "$layer" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.inl' \) -print0)
done

if [ "$checked" -eq 0 ]; then
    echo "no source files found under $root"
    exit 1
fi
if [ "$status" -eq 0 ]; then echo "layers: $checked files include only from their own layer or below"; fi
exit $status
