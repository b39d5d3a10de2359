"""Pictures and windows for the checks that drive a host's GUI on a virtual X display.

  gui_tools.py editor-window              the plug-in's editor window: the first of
                                          720 x 650 inside a window whose title begins
                                          with "Zorvelt", as "ID X Y" (root position);
                                          nothing when there is none
  gui_tools.py compare HOST SNAP [L T R B]  differing pixels of two 720 x 650 PPM files,
                                          and the areas they form; with a box, fails
                                          when an area lies outside it
  gui_tools.py light PPM                  fails unless most of the picture is light (a
                                          tooltip's background)
"""
import re
import subprocess
import sys


def ppm(path):
    """A binary PPM (P6) file as ImageMagick writes it: (width, height, RGB bytes)."""
    data = open(path, 'rb').read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b'#':  # a comment, to the end of its line
            at = data.index(b'\n', at)
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    assert fields[0] == b'P6' and fields[3] == b'255', 'not an 8-bit binary PPM'
    return int(fields[1]), int(fields[2]), data[at + 1:]


def editor_window():
    """Hosts may open the editor in a top-level of their own first and move it into the
    plug-in's window later: only a window inside one titled "Zorvelt..." counts."""
    tree = subprocess.run(['xwininfo', '-root', '-tree'], capture_output=True, text=True).stdout
    # '   0x600003 "title": ("res" "class")  WxH+x+y  +X+Y': indent, id, title, size, root position.
    line_re = re.compile(r'^(\s*)(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): .*?(\d+)x(\d+)\+-?\d+\+-?\d+ +\+(-?\d+)\+(-?\d+)$')
    ancestors = []  # (indent, title) of the windows enclosing the current line
    for line in tree.splitlines():
        m = line_re.match(line)
        if not m:
            continue
        indent = len(m.group(1))
        while ancestors and ancestors[-1][0] >= indent:
            ancestors.pop()
        if (m.group(4), m.group(5)) == ('720', '650') and any(t.startswith('Zorvelt') for _, t in ancestors):
            return '%s %s %s' % (m.group(2), m.group(6), m.group(7))
        ancestors.append((indent, m.group(3) or ''))
    return ''


def compare(host, snapshot, box=None, cell=8):
    """Counts the pixels that differ and prints the areas of neighbouring 8 x 8 cells they
    form, largest first; with box = (left, top, right, bottom), every area must lie in it."""
    w, h, a = ppm(host)
    w2, h2, b = ppm(snapshot)
    assert (w, h) == (w2, h2) == (720, 650), 'sizes %dx%d and %dx%d' % (w, h, w2, h2)
    cells = {}
    for y in range(h):
        row = y * w * 3
        for x in range(w):
            i = row + x * 3
            if a[i:i + 3] != b[i:i + 3]:
                cells[(x // cell, y // cell)] = cells.get((x // cell, y // cell), 0) + 1
    print('differing pixels: %d of %d' % (sum(cells.values()), w * h))
    seen, areas = set(), []
    for start in cells:
        if start in seen:
            continue
        stack, members = [start], []
        seen.add(start)
        while stack:
            cx, cy = stack.pop()
            members.append((cx, cy))
            for nx in (cx - 1, cx, cx + 1):
                for ny in (cy - 1, cy, cy + 1):
                    if (nx, ny) in cells and (nx, ny) not in seen:
                        seen.add((nx, ny))
                        stack.append((nx, ny))
        xs = [m[0] for m in members]
        ys = [m[1] for m in members]
        areas.append((sum(cells[m] for m in members), min(xs) * cell, min(ys) * cell,
                      (max(xs) + 1) * cell, (max(ys) + 1) * cell))
    for count, left, top, right, bottom in sorted(areas, reverse=True):
        print('  %6d pixels in (%d, %d) - (%d, %d)' % (count, left, top, right, bottom))
    if box:
        # The box's cells: its corners rounded out to the cell grid.
        left, top = box[0] // cell * cell, box[1] // cell * cell
        right, bottom = box[2] + cell, box[3] + cell
        outside = [area for area in areas
                   if not (area[1] >= left and area[2] >= top and area[3] <= right and area[4] <= bottom)]
        assert not outside, 'the pictures differ outside (%d, %d) - (%d, %d): %s' % (box + (outside,))


def light(path):
    _, _, pixels = ppm(path)
    count = len(pixels) // 3
    lit = sum(1 for i in range(0, len(pixels), 3)
              if pixels[i] > 200 and pixels[i + 1] > 200 and pixels[i + 2] > 180)
    print('tooltip: %d of %d pixels light' % (lit, count))
    assert lit > count // 2, 'the tooltip window does not show its picture'


if __name__ == '__main__':
    command, args = sys.argv[1], sys.argv[2:]
    if command == 'editor-window':
        found = editor_window()
        if found:
            print(found)
    elif command == 'compare':
        compare(args[0], args[1], tuple(int(v) for v in args[2:6]) if len(args) >= 6 else None)
    elif command == 'light':
        light(args[0])
    else:
        sys.exit(__doc__)
