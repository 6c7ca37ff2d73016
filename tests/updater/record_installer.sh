#!/bin/sh
# Stand-in for the package manager in test builds: records its arguments, one a line, in
# $LUMORA_INSTALLER_RECORD (when set) and says so on its output, which goes to the log.
if [ -n "${LUMORA_INSTALLER_RECORD:-}" ]; then
    printf '%s\n' "$@" >"$LUMORA_INSTALLER_RECORD.part" && mv "$LUMORA_INSTALLER_RECORD.part" "$LUMORA_INSTALLER_RECORD"
fi
echo "record_installer: $*"
exit 0
