#!/usr/bin/env python3
"""Writes FOLDER as a .zip or .tar.gz whose bytes depend only on the files' names and
contents: entries in name order, all dated EPOCH, owned by root, mode 755 for executables and
644 for the rest, and a gzip header without a date or file name. The archive's top level is
FOLDER's own name.

    make-archive.py ARCHIVE.zip|ARCHIVE.tar.gz FOLDER EPOCH
"""

import gzip
import os
import sys
import tarfile
import time
import zipfile

ZIP_EARLIEST = 315532800  # 1980-01-01, the first date a zip entry can hold


def entries(folder):
    """(name in the archive, path, is a folder), parents before children, sorted by name."""
    top = os.path.basename(os.path.normpath(folder))
    found = [(top, folder, True)]
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in dirs + files:
            path = os.path.join(root, name)
            found.append((top + "/" + os.path.relpath(path, folder), path, os.path.isdir(path)))
    return sorted(found)


def mode(path, is_folder):
    return 0o755 if is_folder or os.stat(path).st_mode & 0o111 else 0o644


def write_zip(archive, folder, epoch):
    date = time.gmtime(max(epoch, ZIP_EARLIEST))[:6]
    with zipfile.ZipFile(archive, "w") as out:
        for name, path, is_folder in entries(folder):
            info = zipfile.ZipInfo(name + "/" if is_folder else name, date)
            info.create_system = 3  # Unix, so that the modes below are read
            info.external_attr = ((0o040000 if is_folder else 0o100000) | mode(path, is_folder)) << 16
            if is_folder:
                out.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    out.writestr(info, f.read(), compresslevel=9)


def write_tar_gz(archive, folder, epoch):
    with open(archive, "wb") as raw, \
         gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as zipped, \
         tarfile.open(fileobj=zipped, mode="w", format=tarfile.GNU_FORMAT) as out:
        for name, path, is_folder in entries(folder):
            info = out.gettarinfo(path, name)
            info.mtime = epoch
            info.mode = mode(path, is_folder)
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            if is_folder:
                out.addfile(info)
            else:
                with open(path, "rb") as f:
                    out.addfile(info, f)


def main():
    if len(sys.argv) != 4 or not os.path.isdir(sys.argv[2]) or not sys.argv[3].isdigit():
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    archive, folder, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if archive.endswith(".zip"):
        write_zip(archive, folder, epoch)
    elif archive.endswith(".tar.gz"):
        write_tar_gz(archive, folder, epoch)
    else:
        sys.exit(f"make-archive.py: {archive}: not a .zip or .tar.gz name")


if __name__ == "__main__":
    main()
