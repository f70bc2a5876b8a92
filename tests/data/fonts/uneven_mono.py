#!/usr/bin/python3
"""Writes "Lumra Uneven Mono" to the path given: DejaVu Sans Mono's ASCII
letters (all of one width) plus an em dash half as wide again, and without
the fixed-pitch flags. Fontconfig gives such a family no spacing, so Qt
reports it as proportional although text set in it is fixed-width, as with
some monospace families desktops install."""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

font = TTFont('/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf')
options = subset.Options()
options.name_IDs = ['*']
subsetter = subset.Subsetter(options)
subsetter.populate(unicodes=list(range(0x20, 0x7F)) + [0x2014])
subsetter.subset(font)
dash = font.getBestCmap()[0x2014]
advance, lsb = font['hmtx'].metrics[dash]
font['hmtx'].metrics[dash] = (advance * 3 // 2, lsb)
font['post'].isFixedPitch = 0
font['OS/2'].panose.bProportion = 0
for record in font['name'].names:
    if record.nameID in (1, 4, 16):
        record.string = 'Lumra Uneven Mono'
    elif record.nameID == 6:
        record.string = 'LumraUnevenMono'
font.save(sys.argv[1])
