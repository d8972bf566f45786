#!/usr/bin/env bash
# tools/demo-folder.sh ripplecast|heatlist FOLDER SERVICES_DIR: makes FOLDER a demo program folder
# for the running stand-in services of SERVICES_DIR: deploy.ini for them, a distribution profile
# made by make-profile (Ripplecast's kept when there is one; Heatlist's made anew, since it names
# the stand-ins' advertisement address, whose port changes from one start of them to the next),
# for Ripplecast a sources.ini with one source of the user of each kind, and for Heatlist first
# lists.
set -euo pipefail
cd "$(dirname "$0")/.."
prog=$1 folder=$2 svc=$3
make_profile=${RH_MAKE_PROFILE:-$PWD/build/tools/make-profile/make-profile}
mkdir -p "$folder"
# Ripplecast's demo feeds change from one extraction to the next, so the keyword history has
# something to show.
feeds=""
if [ "$prog" = ripplecast ]; then feeds=/turn/demo; fi
python3 tests/services/make_deploy.py "$svc" "$folder/deploy.ini" "$prog" $feeds
if [ ! -f "$folder/init.tbx" ] || [ "$prog" = heatlist ]; then
  if [ "$prog" = ripplecast ]; then
    "$make_profile" --deploy "$folder/deploy.ini" --program ripplecast \
      --out "$folder/init.tbx" --aff-type 1 --aff-id demo01 --account demo_distributor \
      --title "ミルテオ　リプルキャスト（デモ）"
  else
    ad=$(python3 -c "import json,sys;print(json.load(open(sys.argv[1]))['services'].get('ad',{}).get('base',''))" "$svc/ports.json")
    "$make_profile" --deploy "$folder/deploy.ini" --program heatlist \
      --out "$folder/init.tbx" --aff-type 2 --aff-id demo01 --title "ヒートリスト「フレアボード」（デモ）" \
      --ad-img "$ad/ad/demo.png" --ad-link "$ad/"
  fi
fi
# The account settings offer the stand-in Mastodon server: its address in config.ini, unless the
# user chose another server there (the stand-ins' port changes from run to run).
if [ "$prog" = ripplecast ]; then
  python3 tools/demo_mastodon.py "$folder/config.ini" "$svc/ports.json"
  python3 tools/demo_sources.py "$folder" "$svc"
fi
if [ "$prog" = heatlist ] && [ ! -f "$folder/gt.dat" ]; then
  python3 tools/demo_lists.py "$folder"
fi
