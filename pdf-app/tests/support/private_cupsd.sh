#!/usr/bin/env bash
# A CUPS server of the tests' own, in a folder of its own, reachable only through its socket:
#   private_cupsd.sh start DIR   writes the configuration, two queues and starts cupsd
#   private_cupsd.sh stop DIR    ends that cupsd by its process id
# Queues: "lumora-test" (default; A4 and Letter with 12 pt margins, 600 dpi, colour and grey,
# duplex; jobs pass through unchanged) and "raw-beta" (no driver). Each job's document is copied
# to DIR/out/job-<id> or DIR/out/raw-<id>. Clients reach it with CUPS_SERVER=DIR/cups.sock.
set -euo pipefail
cmd="$1"
dir="$2"

if [ "$cmd" = stop ]; then
    if [ -f "$dir/cupsd.pid" ]; then
        pid=$(cat "$dir/cupsd.pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        rm -f "$dir/cupsd.pid"
    fi
    exit 0
fi

cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
[ -x "$cupsd" ] || { echo "private_cupsd: cupsd missing (package cups-daemon)" >&2; exit 1; }
"$0" stop "$dir"
rm -rf "$dir"
mkdir -p "$dir"/{spool,cache,state,log,tmp,ppd,out,bin/backend,bin/filter}
chmod 0755 "$dir" "$dir"/*
chmod 0777 "$dir/out" "$dir/tmp"
ln -s /usr/lib/cups/daemon "$dir/bin/daemon"

cat >"$dir/cupsd.conf" <<CONF
Listen $dir/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
PreserveJobHistory Yes
PreserveJobFiles No
LogLevel warn
<Location />
  Order allow,deny
  Allow @LOCAL
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF

{
    echo "ServerRoot $dir"
    echo "RequestRoot $dir/spool"
    echo "CacheDir $dir/cache"
    echo "StateDir $dir/state"
    echo "TempDir $dir/tmp"
    echo "ServerBin $dir/bin"
    echo "DataDir /usr/share/cups"
    echo "AccessLog $dir/log/access_log"
    echo "ErrorLog $dir/log/error_log"
    echo "PageLog $dir/log/page_log"
    echo "Sandboxing Relaxed"
    if [ "$(id -u)" -ne 0 ]; then
        echo "User $(id -un)"
        echo "Group $(id -gn)"
    fi
} >"$dir/cups-files.conf"

# A backend only root may run is run as root: it can write into DIR/out whoever owns it.
cat >"$dir/bin/backend/tofile" <<'BACKEND'
#!/bin/sh
if [ $# -eq 0 ]; then
    echo 'direct tofile "Unknown" "Copy into a file"'
    exit 0
fi
target="${DEVICE_URI#tofile:}-$1"
if [ $# -ge 6 ]; then cp "$6" "$target"; else cat >"$target"; fi
exit 0
BACKEND
chmod 0700 "$dir/bin/backend/tofile"

cat >"$dir/ppd/lumora-test.ppd" <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "LUMORA.PPD"
*Manufacturer: "Lumora"
*Product: "(Lumora Test)"
*ModelName: "Lumora Test"
*ShortNickName: "Lumora Test"
*NickName: "Lumora Test"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageSize Letter/US Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageRegion Letter/US Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "12 12 583 830"
*ImageableArea Letter/US Letter: "12 12 600 780"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/US Letter: "612 792"
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: 600dpi
*Resolution 600dpi/600 DPI: "<</HWResolution[600 600]>>setpagedevice"
*CloseUI: *Resolution
*OpenUI *ColorModel/Color Mode: PickOne
*OrderDependency: 10 AnySetup *ColorModel
*DefaultColorModel: RGB
*ColorModel RGB/Color: "<</cupsColorSpace 1>>setpagedevice"
*ColorModel Gray/Grayscale: "<</cupsColorSpace 0>>setpagedevice"
*CloseUI: *ColorModel
*OpenUI *Duplex/2-Sided Printing: PickOne
*OrderDependency: 10 AnySetup *Duplex
*DefaultDuplex: None
*Duplex None/Off: "<</Duplex false>>setpagedevice"
*Duplex DuplexNoTumble/Long Edge: "<</Duplex true/Tumble false>>setpagedevice"
*Duplex DuplexTumble/Short Edge: "<</Duplex true/Tumble true>>setpagedevice"
*CloseUI: *Duplex
*DefaultFont: Courier
*Font Courier: Standard "(1.05)" Standard ROM
PPD

cat >"$dir/printers.conf" <<CONF
<DefaultPrinter lumora-test>
Info lumora test queue
DeviceURI tofile:$dir/out/job
State Idle
Accepting Yes
Shared No
</DefaultPrinter>
<Printer raw-beta>
Info raw queue
DeviceURI tofile:$dir/out/raw
State Idle
Accepting Yes
Shared No
</Printer>
CONF

setsid "$cupsd" -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" \
    >"$dir/log/cupsd.out" 2>&1 </dev/null &
echo $! >"$dir/cupsd.pid"
for _ in $(seq 100); do
    [ -S "$dir/cups.sock" ] && exit 0
    sleep 0.1
done
echo "private_cupsd: no socket after 10 s" >&2
cat "$dir/log/error_log" "$dir/log/cupsd.out" >&2 2>/dev/null || true
exit 1
