#!/usr/bin/env bash
# tools/make-nssdb.sh CA_PEM: makes $HOME/.pki/nssdb trust CA_PEM (nickname "test-ca").
# Qt WebEngine verifies certificates through this NSS database, so pointing HOME at a private
# folder that holds it lets the browser load the stand-in services while nothing else is trusted.
set -euo pipefail
ca=${1:?usage: make-nssdb.sh CA_PEM}
[ -r "$ca" ] || { echo "make-nssdb.sh: cannot read $ca" >&2; exit 1; }
command -v certutil >/dev/null || { echo "make-nssdb.sh: certutil missing (libnss3-tools)" >&2; exit 1; }
db=$HOME/.pki/nssdb
mkdir -p "$db"
chmod 700 "$HOME/.pki" "$db"
if [ ! -f "$db/cert9.db" ]; then
  certutil -d "sql:$db" -N --empty-password
fi
# The stand-ins make a new CA every start: replace an older one of the same nickname.
certutil -d "sql:$db" -D -n test-ca >/dev/null 2>&1 || true
certutil -d "sql:$db" -A -t "C,," -n test-ca -i "$ca"
