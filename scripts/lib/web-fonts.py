"""Cuts the game's fonts down to the glyphs its strings use, for the browser build.

    web-fonts.py TEXT_FILE OUT_DIR FONT...

Each font is written to OUT_DIR + its own path, where the game opens it. A collection (.ttc)
stays a collection in which the face the game opens keeps its index (the text renderer opens
face 2, Simplified Chinese, which holds the whole pan-CJK set); the places before it hold the
same face, sharing its tables, so they cost nothing.
"""
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection

# The collection face the text renderer opens (platform/render/gl/text.cpp).
CJK_FACE = 2


def cut(font, text):
    options = subset.Options()
    options.layout_features = ['*']
    options.hinting = False
    options.desubroutinize = True
    options.name_IDs = ['*']
    sub = subset.Subsetter(options)
    sub.populate(text=text)
    sub.subset(font)
    return font


def main():
    text = open(sys.argv[1], encoding='utf-8').read()
    out_dir = sys.argv[2]
    for path in sys.argv[3:]:
        out = os.path.join(out_dir, path.lstrip('/'))
        os.makedirs(os.path.dirname(out), exist_ok=True)
        if path.endswith('.ttc'):
            face = cut(TTFont(path, fontNumber=CJK_FACE), text)
            collection = TTCollection()
            collection.fonts = [face] * (CJK_FACE + 1)
            collection.save(out, shareTables=True)
        else:
            cut(TTFont(path), text).save(out)


if __name__ == '__main__':
    main()
