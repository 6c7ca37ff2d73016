#!/usr/bin/env bash
# Fails when an include points up the program's layers:
#   engine → platform → host → {canvas, panels, dialogs, print, print_ui, ocr, updater, autotest}
#          → app → main
# A folder may include its own headers and those of any lower layer. Folders on the same layer
# reach each other only through the headers of the table below, so that what one offers the
# others stays small and visible, and never both ways (panels and dialogs read the canvas, the
# dialogs read print_ui, print_ui reads print and the panels' widgets; none reads back). The
# application sees of the engine only its public headers (pdf-engine/include). A folder missing
# from the maps below fails, so that a new one gets its place before it gets code.
#
# Inside the engine (layer 0) its folders have an order of their own, the rows of `engine_layer`:
#   engine (public headers) → base → images → pdfium → model → fonts, document
#          → cstream, rewrites, save → queries → kinds, unwrap → edits → service
# A folder of the engine includes its own headers and those of lower rows only; folders of one
# row do not include each other.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

declare -A engine_layer=(
    [engine]=0 # pdf-engine/include/engine: what the application sees
    [base]=1 # errors, log, UTF-8, file reading and file stamps
    [images]=2 # image codecs and sizes
    [pdfium]=3 # PDFium's table, handles, bitmaps, geometry, password forms
    [model]=4 # qpdf's object model and the byte-level work on it
    [fonts]=5 [document]=5 # built-in faces, subsets, cmaps; the open document and its pages
    [cstream]=6 [rewrites]=6 [save]=6 # content streams; whole-document rewrites; saving
    [queries]=7 # render, text, annotations, objects, bookmarks, summary
    [kinds]=8 [unwrap]=8 # the function of each edit kind
    [edits]=9 # the edit entry: apply, dispatch, prechecks, the kind records
    [service]=10 # the engine thread, its loop, the handle
)

declare -A layer=(
    [platform]=1
    [host]=2
    [canvas]=3 [panels]=3 [dialogs]=3 [print]=3 [print_ui]=3 [ocr]=3 [updater]=3 [autotest]=3
    [app]=4
    [main]=5
)
for name in "${!engine_layer[@]}"; do
    layer[$name]=0
done

# Folders of headers generated at build time, included by name from the layer that generates
# them (the Vulkan renderer's SPIR-V words).
generated=(shaders)

# Headers a folder may include from another folder on its own layer.
shared_headers=(
    canvas/canvas_action.hpp # what the canvas and the side panels hand back to the frame
    canvas/document_view.hpp # the tab's selection and caches, read by the side panels too
    canvas/state.hpp        # the canvas's gesture and tool state, shown in the side panels
    canvas/tool_settings.hpp # the drawing tools' settings the text dialogs edit too
    canvas/tools.hpp        # the tool list the menus and panels offer
    canvas/view.hpp         # the zoom rule the toolbar and the keys share with the canvas
    print/page_ranges.hpp   # "1-3, 5": the page choice of the print and page dialogs
    panels/command_table.hpp # the command table: labels and shortcut texts shown elsewhere too
    panels/widgets.hpp      # the program's own widgets
    print/print_job.hpp     # what the print preview lays out
    print/printers.hpp      # the printer list of the print dialog
    print/settings.hpp      # the print settings the modal record and the dialog carry
    print/sheet_plan.hpp    # pages on sheets, for the preview
    print_ui/dialog_state.hpp # the print dialog's state, kept in the modal record
    print_ui/print_dialog.hpp # the print dialog the modal frame shows
    updater/manifest.hpp    # the update offered in the modal record
    updater/semver.hpp      # version texts of the update dialog
    updater/version.hpp     # the program's version, shown in the About box
)

in_list() {
    local want="$1"
    shift
    local x
    for x in "$@"; do
        [ "$x" = "$want" ] && return 0
    done
    return 1
}

declare -A ties=()
faults=0
fault() {
    echo "$1"
    faults=$((faults + 1))
}

for dir in "$root"/pdf-app/src/*/; do
    name="$(basename "$dir")"
    if [ -n "${engine_layer[$name]+x}" ]; then
        fault "${dir#"$root"/}: a folder of the application named like one of the engine"
    elif [ -z "${layer[$name]+x}" ]; then
        fault "${dir#"$root"/}: a folder the layer map does not know"
    fi
done
for dir in "$root"/pdf-engine/src/*/ "$root"/pdf-engine/include/*/; do
    name="$(basename "$dir")"
    [ -n "${engine_layer[$name]+x}" ] || fault "${dir#"$root"/}: a folder the engine's order does not know"
done

while IFS= read -r hit; do
    file="${hit%%:*}"
    rest="${hit#*:}"
    line="${rest%%:*}"
    directive="${rest#*:}"
    if [[ "$directive" =~ \"([^\"]+)\" ]]; then
        target="${BASH_REMATCH[1]}"
    elif [[ "$directive" =~ \<([^\>]+)\> ]] && [ -n "${layer[${BASH_REMATCH[1]%%/*}]+x}" ]; then
        target="${BASH_REMATCH[1]}" # <engine/…> reaches the same headers as "engine/…"
    else
        continue
    fi
    rel="${file#"$root"/}"
    if [[ "$target" == ./* || "$target" == ../* ]]; then
        # A path beside the file: named from the source folder it lands in.
        landed="$(realpath -m "$(dirname "$file")/$target")"
        case "$landed" in
        "$root"/pdf-app/src/*) target="${landed#"$root"/pdf-app/src/}" ;;
        "$root"/pdf-engine/src/*) target="${landed#"$root"/pdf-engine/src/}" ;;
        "$root"/pdf-engine/include/*) target="${landed#"$root"/pdf-engine/include/}" ;;
        *)
            fault "$rel:$line: includes $target, outside the source folders"
            continue
            ;;
        esac
    fi
    case "$rel" in
    pdf-app/src/*) from="${rel#pdf-app/src/}" ;;
    pdf-engine/src/*) from="${rel#pdf-engine/src/}" ;;
    pdf-engine/include/*) from="${rel#pdf-engine/include/}" ;;
    *) continue ;;
    esac
    from_dir="${from%%/*}"
    to_dir="${target%%/*}"
    if [ -z "${layer[$from_dir]+x}" ]; then
        fault "$rel:$line: ${from_dir} is a folder the layer map does not know"
        continue
    fi
    [ "$target" = "$to_dir" ] && continue # no folder: a generated or system header
    if [ -z "${layer[$to_dir]+x}" ]; then
        in_list "$to_dir" "${generated[@]}" && continue
        fault "$rel:$line: $from_dir includes $target, from a folder the layer map does not know"
        continue
    fi
    from_layer="${layer[$from_dir]}"
    to_layer="${layer[$to_dir]}"
    if [ "$to_layer" -eq 0 ]; then
        # The engine's folders make one library; above it only its public headers are seen.
        if [ "$from_layer" -gt 0 ] && [ ! -f "$root/pdf-engine/include/$target" ]; then
            fault "$rel:$line: $from_dir includes $target, which is not a public engine header"
        elif [ "$from_layer" -eq 0 ] && [ "$from_dir" != "$to_dir" ] &&
            [ "${engine_layer[$to_dir]}" -ge "${engine_layer[$from_dir]}" ]; then
            fault "$rel:$line: $from_dir includes $target, which is not below it in the engine's order"
        fi
        continue
    fi
    [ "$from_dir" = "$to_dir" ] && continue
    [ "$to_layer" -lt "$from_layer" ] && continue
    if [ "$to_layer" -gt "$from_layer" ]; then
        fault "$rel:$line: $from_dir includes $target, which is above it"
    elif ! in_list "$target" "${shared_headers[@]}"; then
        fault "$rel:$line: $from_dir includes $target, which is not in the table of shared headers"
    else
        ties["$from_dir>$to_dir"]="$rel:$line: $target"
    fi
done < <(grep -rHnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' \
    --include='*.cpp' --include='*.hpp' --include='*.h' --include='*.c' --include='*.inc' \
    "$root/pdf-app/src" "$root/pdf-engine/src" "$root/pdf-engine/include")

# Folders of one layer that reach each other, directly or through others of that layer, make
# one knot: one of them must go without the other.
declare -A reach=()
for tie in "${!ties[@]}"; do
    reach[$tie]=1
done
folders=("${!layer[@]}")
for via in "${folders[@]}"; do
    for a in "${folders[@]}"; do
        [ -n "${reach["$a>$via"]+x}" ] || continue
        for b in "${folders[@]}"; do
            [ -n "${reach["$via>$b"]+x}" ] && reach["$a>$b"]=1
        done
    done
done
for tie in "${!reach[@]}"; do
    a="${tie%%>*}"
    b="${tie#*>}"
    [[ "$a" < "$b" ]] && [ -n "${reach["$b>$a"]+x}" ] || continue
    if [ -n "${ties[$tie]+x}" ] && [ -n "${ties["$b>$a"]+x}" ]; then
        fault "$a and $b include each other: ${ties[$tie]}; ${ties["$b>$a"]}"
    else
        fault "$a and $b reach each other through other folders of their layer"
    fi
done

if [ "$faults" -gt 0 ]; then
    echo "check_layers: $faults include(s) against the layer order" >&2
    exit 1
fi
echo "check_layers: every include points down"
