#!/usr/bin/env bash
# Fails when an include points up the program's layers:
#   engine → platform → host → {canvas, panels, dialogs, print, print_ui, ocr, updater, autotest}
#          → app → main
# A folder may include its own headers and those of any lower layer. Folders on the same layer
# reach each other only through the headers of the table below, so that what one offers the
# others stays small and visible.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

declare -A layer=(
    [engine]=0 [cstream]=0 [unwrap]=0
    [platform]=1
    [host]=2
    [canvas]=3 [panels]=3 [dialogs]=3 [print]=3 [print_ui]=3 [ocr]=3 [updater]=3 [autotest]=3
    [app]=4
    [main]=5
)

# Headers a folder may include from another folder on its own layer.
shared_headers=(
    canvas/canvas_action.hpp # what the canvas and the side panels hand back to the frame
    canvas/document_view.hpp # the tab's selection and caches, read by the side panels too
    canvas/state.hpp        # the canvas's gesture and tool state, shown in the side panels
    canvas/tool_settings.hpp # the drawing tools' settings the text dialogs edit too
    canvas/tools.hpp        # the tool list the menus and panels offer
    canvas/view.hpp         # the zoom rule the toolbar and the keys share with the canvas
    dialogs/modal.hpp       # the modal record the dialogs draw
    dialogs/modal_frame.hpp # the frame every modal window draws in
    dialogs/page_ranges.hpp # "1-3, 5": the print dialog's page choice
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

faults=0
while IFS= read -r hit; do
    file="${hit%%:*}"
    rest="${hit#*:}"
    line="${rest%%:*}"
    [[ "${rest#*:}" =~ \"([^\"]+)\" ]] || continue
    target="${BASH_REMATCH[1]}"
    rel="${file#"$root"/}"
    case "$rel" in
    pdf-app/src/*) from="${rel#pdf-app/src/}" ;;
    pdf-engine/src/*) from="${rel#pdf-engine/src/}" ;;
    pdf-engine/include/*) from="${rel#pdf-engine/include/}" ;;
    *) continue ;;
    esac
    from_dir="${from%%/*}"
    to_dir="${target%%/*}"
    [ "$target" = "$to_dir" ] && continue # no folder: a generated or system header
    [ -n "${layer[$from_dir]+x}" ] || continue
    [ -n "${layer[$to_dir]+x}" ] || continue
    [ "$from_dir" = "$to_dir" ] && continue
    from_layer="${layer[$from_dir]}"
    to_layer="${layer[$to_dir]}"
    # The engine's folders make one library.
    if [ "$to_layer" -lt "$from_layer" ] || [ "$to_layer" -eq 0 ]; then
        continue
    fi
    if [ "$to_layer" -eq "$from_layer" ] && in_list "$target" "${shared_headers[@]}"; then
        continue
    fi
    if [ "$to_layer" -gt "$from_layer" ]; then
        echo "$rel:$line: $from_dir includes $target, which is above it"
    else
        echo "$rel:$line: $from_dir includes $target, which is not in the table of shared headers"
    fi
    faults=$((faults + 1))
done < <(grep -rHnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
    --include='*.cpp' --include='*.hpp' --include='*.h' --include='*.c' \
    "$root/pdf-app/src" "$root/pdf-engine/src" "$root/pdf-engine/include")

if [ "$faults" -gt 0 ]; then
    echo "check_layers: $faults include(s) against the layer order" >&2
    exit 1
fi
echo "check_layers: every include points down"
