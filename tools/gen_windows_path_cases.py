#!/usr/bin/python3
# Native-path cases of the Windows file drivers, computed with Python's ntpath: a working
# directory, a path, and the long-path native form (joined, normalised, "\\?\" in front unless a
# network share). Rooted paths without a drive are left out: ntpath keeps the working directory's
# drive there, the drivers keep the path as written.
#   /usr/bin/python3 tools/gen_windows_path_cases.py > tests/data/drivers/windows/native_paths.txt
import ntpath

CWDS = ['C:\\Games\\Demo', '\\\\?\\D:\\Work\\deep\\folder\\', 'E:\\']
PATHS = ['a.txt', 'save/slot1.dat', './x/../y/z.bin', '../up.txt', '../../../../../top.txt',
         'C:/abs/file.txt', 'C:\\mixed/sep\\file', 'D:/a/./b/../c', 'dir/', 'a//b///c',
         '//server/share/file.txt', '\\\\server\\share\\x\\..\\y', '\\\\?\\C:\\already\\there.txt',
         'name with space.txt', 'unicodé/ñame.txt']


def native(cwd, path):
    if path.startswith('\\\\?\\'):
        return path
    base = cwd[4:] if cwd.startswith('\\\\?\\') else cwd
    joined = ntpath.normpath(ntpath.join(base, path))
    if joined.startswith('\\\\'):
        return joined
    return '\\\\?\\' + joined


print('# working directory <TAB> path <TAB> native path')
for cwd in CWDS:
    for path in PATHS:
        print(cwd, path, native(cwd, path), sep='\t')
