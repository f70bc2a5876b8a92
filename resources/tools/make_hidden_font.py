#!/usr/bin/python3
"""Builds resources/fonts/lumra-hidden.ttf: the font hidden Markdown syntax is
drawn in. Every code point of the Basic Multilingual Plane maps (cmap format
13, one group on each side of the surrogates) to one empty glyph of advance
0, and the vertical metrics are 0, so a run in this font takes no width and
never raises its line. A code point past the plane is drawn with .notdef,
which is the same empty glyph: hidden syntax is never drawn in another font
(it is set with NoFontMerging). The plane alone is enough for the font to
cover every writing system; mapping all of Unicode made fontconfig check
over a million code points when the font was registered, some 70 ms of
every start before its first frame.

Run: /usr/bin/python3 resources/tools/make_hidden_font.py
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

FAMILY = "Lumra Hidden"


def build(path):
    fb = FontBuilder(1000, isTTF=True)
    glyphs = [".notdef", "empty"]
    fb.setupGlyphOrder(glyphs)
    # A cmap is required by the builder; the real mapping is the format 13
    # subtable added below.
    fb.setupCharacterMap({0x20: "empty"})
    pen = TTGlyphPen(None)
    empty = pen.glyph()
    fb.setupGlyf({".notdef": empty, "empty": empty})
    fb.setupHorizontalMetrics({".notdef": (0, 0), "empty": (0, 0)})
    fb.setupHorizontalHeader(ascent=0, descent=0, lineGap=0)
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=0, sTypoDescender=0, sTypoLineGap=0, usWinAscent=0, usWinDescent=0,
                sxHeight=0, sCapHeight=0, xAvgCharWidth=0, achVendID="LMRA")
    fb.setupPost()
    font = fb.font

    # Format 13: many-to-one ranges of code points to one glyph.
    cmap13 = CmapSubtable.newSubtable(13)
    cmap13.platformID = 3
    cmap13.platEncID = 10
    cmap13.language = 0
    cmap13.cmap = {}
    # fontTools compiles format 13 from the dict by merging consecutive code
    # points that share a glyph into one group.
    for cp in range(0, 0x10000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        cmap13.cmap[cp] = "empty"
    font["cmap"].tables = [cmap13]
    font.save(path)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "fonts", "lumra-hidden.ttf")
    build(out)
