#!/usr/bin/env python3
"""Draws the library's images as SVG files into resources/images/.

- The 165 icons of the group-icon picker, "group_icon_NN" (number 66 is
  "group_iocn_introduce", the guide's icon): 55 glyphs, each in three forms
  (outline, two-tone, and outline on a rounded tile), so icon n is glyph
  (n - 1) % 55 in form (n - 1) // 55.
- The fixed entries of the groups tree: "group_inbox", "group_trash",
  "group_all", "group_muse", "group_search", "group_fav", and "group_ext" for
  external folders.
- The sheet card flags: "pin" and "fav" (themed), "flag_pin_w" and
  "flag_fav_w" (white, for a selected card of the focused list).

Every group icon exists as "<name>.svg" in a dark ink and "<name>_w.svg" in a
light ink; the groups tree tints them with the theme's icon colour anyway.
Run from anywhere: python3 resources/tools/make_group_icons.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_theme_images import INK, OUT, svg, stroke, write  # noqa: E402


def st(c, width=1.3):
    return stroke(c, width)


PIN = '#E4592F'
FAV = '#F2B01E'


# ---- glyphs: (outline path d, solid extra) in a 16 x 16 box -------------------
# Each glyph is a list of (kind, data): kind "p" a path, "c" a circle (cx, cy,
# r), "r" a rect (x, y, w, h, rx). Outline draws every part stroked; solid
# fills the parts marked closed and strokes the rest.

def P(d, closed=True):
    return ('p', d, closed)


def C(cx, cy, r, closed=True):
    return ('c', (cx, cy, r), closed)


def R(x, y, w, h, rx=1.5, closed=True):
    return ('r', (x, y, w, h, rx), closed)


GLYPHS = [
    # 0 folder
    [P('M2 4.5 A1 1 0 0 1 3 3.5 H6.3 L7.8 5 H13 A1 1 0 0 1 14 6 V12 A1 1 0 0 1 13 13 H3 A1 1 0 0 1 2 12 Z')],
    # 1 star
    [P('M8 2 L9.8 5.9 L14 6.3 L10.8 9.1 L11.8 13.3 L8 11.1 L4.2 13.3 L5.2 9.1 L2 6.3 L6.2 5.9 Z')],
    # 2 heart
    [P('M8 13.5 L3 8.6 A2.9 2.9 0 0 1 8 4.6 A2.9 2.9 0 0 1 13 8.6 Z')],
    # 3 bookmark
    [P('M4.5 2.5 H11.5 V13.5 L8 10.8 L4.5 13.5 Z')],
    # 4 document
    [P('M4 2.5 H9.5 L12.5 5.5 V13.5 H4 Z'), P('M9.5 2.5 V5.5 H12.5 M6 8.5 H10.5 M6 11 H10.5', False)],
    # 5 pencil
    [P('M3 13 L3.6 10.2 L10.8 3 L13 5.2 L5.8 12.4 Z'), P('M9.4 4.4 L11.6 6.6', False)],
    # 6 light bulb
    [P('M8 2 A4.2 4.2 0 0 1 10.5 9.6 V11 H5.5 V9.6 A4.2 4.2 0 0 1 8 2 Z'), P('M6 13.5 H10', False)],
    # 7 flag
    [P('M4 14 V2.5', False), P('M4 3 H12 L10 5.8 L12 8.6 H4 Z')],
    # 8 tag
    [P('M2.5 3.5 V8 L8.5 14 L14 8.5 L8 2.5 H3.5 Z'), C(5.5, 5.5, 1, False)],
    # 9 calendar
    [R(2.5, 3.5, 11, 10), P('M2.5 6.5 H13.5 M5.5 2 V4.5 M10.5 2 V4.5', False)],
    # 10 book (the guide's icon in its solid form)
    [P('M8 4 C6.5 3 4.5 2.8 2.5 3.2 V12.6 C4.5 12.2 6.5 12.4 8 13.4 C9.5 12.4 11.5 12.2 13.5 12.6 V3.2 '
       'C11.5 2.8 9.5 3 8 4 Z'), P('M8 4 V13.4', False)],
    # 11 clock
    [C(8, 8, 5.8), P('M8 4.8 V8.2 L10.4 9.6', False)],
    # 12 chat bubble
    [P('M3 3.5 H13 A1.5 1.5 0 0 1 14.5 5 V10 A1.5 1.5 0 0 1 13 11.5 H7 L4 14 V11.5 H3 A1.5 1.5 0 0 1 1.5 10 V5 '
       'A1.5 1.5 0 0 1 3 3.5 Z')],
    # 13 music note
    [C(5, 12, 2), C(12, 10.5, 2), P('M7 12 V3.5 L14 2 V10.5', False)],
    # 14 camera
    [P('M2 5.5 H4.8 L6 3.8 H10 L11.2 5.5 H14 V13 H2 Z'), C(8, 9.2, 2.3, False)],
    # 15 globe
    [C(8, 8, 5.8), P('M2.2 8 H13.8 M8 2.2 C5.5 5 5.5 11 8 13.8 C10.5 11 10.5 5 8 2.2', False)],
    # 16 house
    [P('M2.5 7.5 L8 2.8 L13.5 7.5 V13.5 H2.5 Z'), P('M6.5 13.5 V10 H9.5 V13.5', False)],
    # 17 briefcase
    [R(2, 5, 12, 8.5), P('M5.8 5 V3.3 H10.2 V5 M2 8.5 H14', False)],
    # 18 code brackets
    [P('M5.5 4.5 L2.5 8 L5.5 11.5 M10.5 4.5 L13.5 8 L10.5 11.5 M9 3.5 L7 12.5', False)],
    # 19 leaf
    [P('M3 13 C3 6 7 2.5 13.5 2.5 C13.5 9 10 13 3 13 Z'), P('M3 13 L9.5 6.5', False)],
    # 20 sun
    [C(8, 8, 3), P('M8 1.5 V3 M8 13 V14.5 M1.5 8 H3 M13 8 H14.5 M3.4 3.4 L4.5 4.5 M11.5 11.5 L12.6 12.6 '
                   'M3.4 12.6 L4.5 11.5 M11.5 4.5 L12.6 3.4', False)],
    # 21 moon
    [P('M12.5 10.5 A5.5 5.5 0 1 1 6.5 2.8 A4.5 4.5 0 0 0 12.5 10.5 Z')],
    # 22 cloud
    [P('M4.5 12.5 H11.5 A2.8 2.8 0 0 0 11.8 6.9 A3.9 3.9 0 0 0 4.6 6 A3.3 3.3 0 0 0 4.5 12.5 Z')],
    # 23 lightning bolt
    [P('M9 1.5 L3.5 9 H7.5 L6.5 14.5 L12.5 6.5 H8.5 Z')],
    # 24 coffee cup
    [P('M3 5.5 H11 V10 A3 3 0 0 1 8 13 H6 A3 3 0 0 1 3 10 Z'), P('M11 6.5 H12 A1.8 1.8 0 0 1 12 10.1 H11 '
                                                                 'M5.5 2 V3.5 M8.5 2 V3.5', False)],
    # 25 gift
    [R(2.5, 6, 11, 7.5, 1), P('M2 6 H14 M8 6 V13.5 M8 6 C6 2 3.5 3.5 5.5 6 M8 6 C10 2 12.5 3.5 10.5 6', False)],
    # 26 key
    [C(5, 8, 2.8), P('M7.8 8 H14 M12 8 V10.5 M10 8 V10', False)],
    # 27 map pin
    [P('M8 14.5 C5 10.5 3.5 8.3 3.5 6.3 A4.5 4.5 0 0 1 12.5 6.3 C12.5 8.3 11 10.5 8 14.5 Z'), C(8, 6.3, 1.6, False)],
    # 28 paper plane
    [P('M2 7.5 L14 2.5 L10.5 13.5 L7.8 9.2 Z'), P('M14 2.5 L7.8 9.2', False)],
    # 29 puzzle piece
    [P('M3 5 H6 A1.6 1.6 0 1 1 9 5 H12 V8 A1.6 1.6 0 1 1 12 11 V14 H3 V11 A1.6 1.6 0 1 0 3 8 Z')],
    # 30 rocket
    [P('M8 1.8 C10.8 4 11.4 7.5 10.5 11 H5.5 C4.6 7.5 5.2 4 8 1.8 Z'),
     P('M5.5 9 L3.5 12 H5.8 M10.5 9 L12.5 12 H10.2 M7 13 L8 14.8 L9 13', False), C(8, 6.5, 1.2, False)],
    # 31 shield
    [P('M8 1.8 L13 3.8 V7.5 C13 10.8 10.8 13 8 14.2 C5.2 13 3 10.8 3 7.5 V3.8 Z')],
    # 32 target
    [C(8, 8, 5.8), C(8, 8, 3.2, False), C(8, 8, 0.8, False)],
    # 33 trophy
    [P('M4.5 2.5 H11.5 V6 A3.5 3.5 0 0 1 4.5 6 Z'),
     P('M4.5 3.5 H2.5 A2.2 2.2 0 0 0 4.7 7.2 M11.5 3.5 H13.5 A2.2 2.2 0 0 1 11.3 7.2 M8 9.5 V12 M5.5 13.5 H10.5',
       False)],
    # 34 umbrella
    [P('M1.8 8 A6.2 6.2 0 0 1 14.2 8 Z'), P('M8 8 V12.5 A1.5 1.5 0 0 1 5 12.5 M8 1.8 V2.5', False)],
    # 35 wrench
    [P('M10.5 2.2 A3.3 3.3 0 0 0 8.2 6.8 L2.6 12.4 L3.6 13.4 L9.2 7.8 A3.3 3.3 0 0 0 13.8 5.5 L11.8 7.5 '
       'L9.8 6.2 L8.5 4.2 Z')],
    # 36 graduation cap
    [P('M1.5 6 L8 3 L14.5 6 L8 9 Z'), P('M4.5 7.6 V11 C6.5 12.6 9.5 12.6 11.5 11 V7.6 M14.5 6 V10', False)],
    # 37 flask
    [P('M6 2.5 H10 M6.8 2.5 V6.5 L3 12.5 A1 1 0 0 0 3.9 14 H12.1 A1 1 0 0 0 13 12.5 L9.2 6.5 V2.5')],
    # 38 coin
    [C(8, 8, 5.8), P('M9.8 5.6 C9.3 4.9 6.2 4.6 6.2 6.4 C6.2 8.2 9.9 7.6 9.9 9.6 C9.9 11.3 6.8 11.2 6 10.4 '
                     'M8 3.8 V12.2', False)],
    # 39 bar chart
    [R(2.5, 8.5, 2.8, 5, 0.6), R(6.6, 5, 2.8, 8.5, 0.6), R(10.7, 2.5, 2.8, 11, 0.6)],
    # 40 pie chart
    [P('M8 2.2 A5.8 5.8 0 1 0 13.8 8 H8 Z'), P('M10 1.5 A5 5 0 0 1 14.5 6 H10 Z')],
    # 41 list
    [P('M6 4 H13.5 M6 8 H13.5 M6 12 H13.5', False), C(3, 4, 1), C(3, 8, 1), C(3, 12, 1)],
    # 42 check box
    [R(2.5, 2.5, 11, 11, 2), P('M5 8.2 L7.2 10.4 L11 5.8', False)],
    # 43 archive box
    [R(2, 3, 12, 3.5, 0.8), P('M3 6.5 V13 H13 V6.5 Z'), P('M6.5 9 H9.5', False)],
    # 44 paper clip
    [P('M11.5 6.5 L6.6 11.4 A2 2 0 0 1 3.8 8.6 L9.4 3 A1.4 1.4 0 0 1 11.4 5 L6.2 10.2', False)],
    # 45 picture
    [R(2, 3, 12, 10, 1.5), P('M2.5 12 L6.5 8 L9 10.5 L10.8 8.7 L13.5 11.5', False), C(10.5, 6, 1.2, False)],
    # 46 headphones
    [P('M2.5 11 V8.5 A5.5 5.5 0 0 1 13.5 8.5 V11', False), R(2, 9.5, 3, 4.5, 1), R(11, 9.5, 3, 4.5, 1)],
    # 47 microphone
    [R(5.8, 1.8, 4.4, 7.8, 2.2), P('M3.5 7.5 A4.5 4.5 0 0 0 12.5 7.5 M8 12 V14.2 M5.8 14.2 H10.2', False)],
    # 48 envelope
    [R(2, 3.5, 12, 9, 1.2), P('M2.5 4.5 L8 8.8 L13.5 4.5', False)],
    # 49 bell
    [P('M4 11 V7 A4 4 0 0 1 12 7 V11 L13.3 12.3 H2.7 Z'), P('M6.6 13.8 A1.5 1.5 0 0 0 9.4 13.8', False)],
    # 50 eye
    [P('M1.8 8 C4.5 3.5 11.5 3.5 14.2 8 C11.5 12.5 4.5 12.5 1.8 8 Z'), C(8, 8, 2, False)],
    # 51 feather
    [P('M13 3 C9 2.5 4.5 5.5 4.5 11 L6.5 11 C11.5 10.5 13.5 6.5 13 3 Z'), P('M2.5 14 L9.5 6.5', False)],
    # 52 anchor
    [C(8, 3.6, 1.5, False), P('M8 5.1 V14 M5.5 7.5 H10.5 M2.8 9.5 A5.2 5 0 0 0 13.2 9.5', False)],
    # 53 compass
    [C(8, 8, 5.8), P('M10.6 5.4 L9 9 L5.4 10.6 L7 7 Z')],
    # 54 mountain
    [P('M1.5 13.5 L6 5.5 L8.8 9.8 L10.5 7.3 L14.5 13.5 Z'), C(11.5, 3.5, 1.3, False)],
]

assert len(GLYPHS) == 55


def part_svg(part, c, solid, width=1.3):
    kind, data, closed = part
    fill = solid and closed
    look = ('fill="%s" fill-opacity="0.38" stroke="%s" stroke-width="%s" stroke-linejoin="round" '
            'stroke-linecap="round"' % (c, c, width)) if fill else st(c, width)
    if kind == 'p':
        return '<path d="%s" %s/>' % (data, look)
    if kind == 'c':
        cx, cy, r = data
        return '<circle cx="%g" cy="%g" r="%g" %s/>' % (cx, cy, r, look)
    x, y, w, h, rx = data
    return '<rect x="%g" y="%g" width="%g" height="%g" rx="%g" %s/>' % (x, y, w, h, rx, look)


def glyph_svg(glyph, c, form):
    if form == 0:
        return ''.join(part_svg(p, c, False) for p in glyph)
    if form == 1:
        # Two-tone: closed parts filled lightly under their outline, open
        # strokes over them (the tree tints every icon in one colour and keeps
        # its alpha, so the inner lines stay readable).
        return ''.join(part_svg(p, c, True) for p in glyph if p[2]) + \
            ''.join(part_svg(p, c, False) for p in glyph if not p[2])
    # On a tile: the outline scaled into a rounded square frame.
    inner = ''.join(part_svg(p, c, False, 1.9) for p in glyph)
    return ('<rect x="0.8" y="0.8" width="14.4" height="14.4" rx="3.2" %s/>'
            '<g transform="translate(3.2 3.2) scale(0.6)">%s</g>' % (st(c, 1.2), inner))


def group_icon(n, c):
    g = GLYPHS[(n - 1) % 55]
    return svg(16, 16, glyph_svg(g, c, (n - 1) // 55))


# ---- fixed entries of the groups tree ---------------------------------------

FIXED = {
    'inbox': lambda c: ('<path d="M2 9 L4 3.5 H12 L14 9 V13 H2 Z" %s/>'
                        '<path d="M2 9 H5.5 L6.5 10.8 H9.5 L10.5 9 H14" %s/>' % (st(c), st(c))),
    'trash': lambda c: ('<path d="M2.5 4.5 H13.5 M6.3 4.5 V2.8 H9.7 V4.5 M4 4.5 L4.8 13.5 H11.2 L12 4.5 '
                        'M6.7 7 V11 M9.3 7 V11" %s/>' % st(c)),
    'all': lambda c: ('<rect x="4" y="2" width="9" height="10" rx="1.2" %s/>'
                      '<path d="M3 4.5 V13 A1 1 0 0 0 4 14 H10.5" %s/>'
                      '<path d="M6.3 5.5 H10.7 M6.3 8 H10.7" %s/>' % (st(c), st(c), st(c, 1.1))),
    'muse': lambda c: ('<path d="M8 1.8 L9.3 6.7 L14.2 8 L9.3 9.3 L8 14.2 L6.7 9.3 L1.8 8 L6.7 6.7 Z" %s/>'
                       '<path d="M12.8 1.8 V4.2 M11.6 3 H14" %s/>' % (st(c), st(c, 1.1))),
    'search': lambda c: ('<circle cx="7" cy="7" r="4.3" %s/><path d="M10.2 10.2 L13.8 13.8" %s/>'
                         % (st(c), st(c, 1.6))),
    'fav': lambda c: '<path d="%s" %s/>' % (GLYPHS[1][0][1], st(c)),
    'ext': lambda c: ('<path d="%s" %s/><path d="M6.5 10.5 L10 7 M7.5 7 H10 V9.5" %s/>'
                      % (GLYPHS[0][0][1], st(c), st(c, 1.2))),
}


# ---- card flags ---------------------------------------------------------------

def pin_flag(color):
    return svg(12, 4, '<rect x="0" y="0" width="12" height="4" rx="2" fill="%s"/>' % color)


def fav_flag(color):
    return svg(12, 12, '<path d="M6 0.8 L7.4 4 L10.9 4.3 L8.3 6.6 L9.1 10.1 L6 8.3 L2.9 10.1 L3.7 6.6 '
                       'L1.1 4.3 L4.6 4 Z" fill="%s"/>' % color)


def main():
    for suffix, c in INK.items():
        for n in range(1, 166):
            name = 'group_iocn_introduce' if n == 66 else 'group_icon_%02d' % n
            write(name + suffix, group_icon(n, c))
        for key, body in FIXED.items():
            write('group_' + key + suffix, svg(16, 16, body(c)))
    write('pin', pin_flag(PIN))
    write('pin_w', pin_flag('#F07A55'))
    write('fav', fav_flag(FAV))
    write('fav_w', fav_flag('#F5C24A'))
    write('flag_pin_w', pin_flag('#FFFFFF'))
    write('flag_fav_w', fav_flag('#FFFFFF'))


if __name__ == '__main__':
    main()
