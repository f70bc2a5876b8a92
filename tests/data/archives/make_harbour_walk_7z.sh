#!/bin/sh
# Regenerates harbour_walk_7z.lumra: a single-sheet archive written by 7-Zip
# (p7zip-full) instead of by Lumra, with a sheet database and one incompressible
# PNG under an attachment key. 7-Zip writes AE-2 entries (CRC field 0), deflates
# the database and stores the PNG. Run from this folder.
set -e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - <<'PY'
import random, struct, zlib, hashlib, sqlite3, os
rnd = random.Random(7)
raw = b''.join(b'\0' + bytes(rnd.randrange(256) for _ in range(24 * 3)) for _ in range(24))
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 24, 24, 8, 2, 0, 0, 0))
       + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
key = hashlib.md5(png).hexdigest() + '.png'
os.makedirs('media')
open('media/' + key, 'wb').write(png)
text = '# Harbour walk\n\nNotes from the morning walk along the harbour.\n\n![img:%s]\n\n' % key
text += ''.join('- Stop %d: the boats, the light on the water, a coffee by the pier.\n' % i for i in range(1, 41))
db = sqlite3.connect('lumra_sheet.db')
db.execute('CREATE TABLE IF NOT EXISTS sheet (id INTEGER PRIMARY KEY ASC, content TEXT, folder, folder_name, '
           'create_time INTEGER, update_time INTEGER, rank INTEGER default 0, guid, version_content INTEGER, '
           'tags, notes, keywords, src)')
db.execute('insert into sheet (content, folder, folder_name, create_time, update_time, rank, guid, '
           'version_content, tags, notes, keywords, src) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
           (text, '0', '', 1767225600, 1767229200, 3, '6F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0', 2, '', '', '',
            'fixture'))
db.commit()
PY
7z a -tzip -mem=AES256 -p"${LUMRA_ARCHIVE_PASSWORD:-F25DFC444A06681191D46D5FFDAFDAD7}" out.zip lumra_sheet.db media >/dev/null
printf 'NC' | dd of=out.zip bs=1 seek=0 count=2 conv=notrunc 2>/dev/null
cd - >/dev/null
cp "$work/out.zip" harbour_walk_7z.lumra
