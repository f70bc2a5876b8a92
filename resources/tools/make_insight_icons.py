#!/usr/bin/env python3
"""Writes the command popup's icons into resources/images: one 16 x 16 icon per
entry key plus the row hints "kb_next" and "kb_enter" (12 x 12), each in grey
and as its white "_w" variant. Run from the repository root."""
import os

GREY = "#4D4F53"
WHITE = "#FFFFFF"

S = 'fill="none" stroke="{c}" stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round"'
S2 = S.replace('stroke-width="1.4"', 'stroke-width="2"')
F = 'fill="{c}"'


def text(t, size=9, weight="bold", style="normal", x=8, y=11.5, family="DejaVu Sans, sans-serif"):
    return (f'<text x="{x}" y="{y}" font-family="{family}" font-size="{size}" '
            f'font-weight="{weight}" font-style="{style}" text-anchor="middle" {F}>{t}</text>')


ICONS = {
    "kb_heading1": text("H1"),
    "kb_heading2": text("H2"),
    "kb_heading3": text("H3"),
    "kb_heading4": text("H4"),
    "kb_unordered_list": f'<circle cx="3" cy="4" r="1.3" {F}/><circle cx="3" cy="8" r="1.3" {F}/>'
                         f'<circle cx="3" cy="12" r="1.3" {F}/><path d="M6.5 4 H14 M6.5 8 H14 M6.5 12 H14" {S}/>',
    "kb_ordered_list": text("1", 5.5, x=3, y=6) + text("2", 5.5, x=3, y=10.5) + text("3", 5.5, x=3, y=15)
                       + f'<path d="M6.5 4 H14 M6.5 8.5 H14 M6.5 13 H14" {S}/>',
    "kb_bold": text("B", 12, y=13),
    "kb_emphasis": text("I", 12, weight="normal", style="italic", y=13, family="DejaVu Serif, serif"),
    "kb_delete": text("S", 11, weight="normal", y=12.5) + f'<path d="M2.5 8.5 H13.5" {S}/>',
    "kb_marked": f'<path d="M9.5 2.5 L13.5 6.5 L7.5 12.5 L3.5 8.5 Z M3.5 8.5 L2 13.5 L4.5 13.5 L5.5 12" {S}/>',
    "kb_comment": f'<path d="M2.5 3.5 H13.5 V10.5 H8 L5 13.5 V10.5 H2.5 Z" {S}/>',
    "kb_code": f'<path d="M5.5 4.5 L2 8 L5.5 11.5 M10.5 4.5 L14 8 L10.5 11.5" {S}/>',
    "kb_quote_block": f'<path d="M3 2.5 V13.5" {S2}/><path d="M6.5 5 H14 M6.5 8 H14 M6.5 11 H11.5" {S}/>',
    "kb_comment_block": f'<rect x="2" y="2.5" width="12" height="11" rx="2" {S}/><path d="M5 6 H11 M5 9.5 H9" {S}/>',
    "kb_code_block": f'<rect x="1.5" y="2.5" width="13" height="11" rx="2" {S}/>'
                     f'<path d="M6.5 6 L4.5 8 L6.5 10 M9.5 6 L11.5 8 L9.5 10" {S}/>',
    "kb_sep": f'<path d="M1.5 8 H14.5" {S}/><path d="M4 4 H12 M4 12 H12" {S} stroke-opacity="0.35"/>',
    "kb_escape": f'<path d="M4.5 2.5 L11.5 13.5" {S2}/>',
    "insert_image": f'<rect x="1.5" y="2.5" width="13" height="11" rx="1.5" {S}/><circle cx="5.5" cy="6" r="1.3" {F}/>'
                    f'<path d="M2 12.5 L6.5 8.5 L9 10.5 L11 8.5 L14 11.5" {S}/>',
    "insert_link": f'<path d="M7 9 A2.5 2.5 0 0 0 10.5 9.2 L13 6.7 A2.5 2.5 0 0 0 9.3 3 L8 4.3" {S}/>'
                   f'<path d="M9 7 A2.5 2.5 0 0 0 5.5 6.8 L3 9.3 A2.5 2.5 0 0 0 6.7 13 L8 11.7" {S}/>',
    "insert_table": f'<rect x="1.5" y="2.5" width="13" height="11" rx="1.5" {S}/><path d="M1.5 6.2 H14.5 M1.5 9.8 H14.5 M6 2.5 V13.5 M10.5 2.5 V13.5" {S}/>',
    "insert_footnote": text("a", 10, weight="normal", x=6, y=13) + text("1", 6.5, x=12.5, y=7),
    "insert_date": f'<rect x="1.5" y="3" width="13" height="11" rx="1.5" {S}/><path d="M1.5 6.5 H14.5 M5 1.5 V4 M11 1.5 V4" {S}/>'
                   f'<circle cx="5" cy="9.5" r="0.9" {F}/><circle cx="8" cy="9.5" r="0.9" {F}/><circle cx="11" cy="9.5" r="0.9" {F}/>',
    "lumra_ai": f'<path d="M7 1.5 L8.4 5.6 L12.5 7 L8.4 8.4 L7 12.5 L5.6 8.4 L1.5 7 L5.6 5.6 Z" {F}/>'
                f'<path d="M12.5 10 L13.1 11.9 L15 12.5 L13.1 13.1 L12.5 15 L11.9 13.1 L10 12.5 L11.9 11.9 Z" {F}/>',
}

HINTS = {
    "kb_next": f'<path d="M4.5 2.5 L8 6 L4.5 9.5" {S}/>',
    "kb_enter": f'<path d="M10 2.5 V6.5 H2.5 M5 4 L2.5 6.5 L5 9" {S}/>',
}


def write(folder, name, size, body):
    for suffix, colour in (("", GREY), ("_w", WHITE)):
        svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
               f'viewBox="0 0 {size} {size}">{body.format(c=colour)}</svg>\n')
        with open(os.path.join(folder, name + suffix + ".svg"), "w") as f:
            f.write(svg)


def main():
    folder = os.path.join("resources", "images")
    for name, body in ICONS.items():
        write(folder, name, 16, body)
    for name, body in HINTS.items():
        write(folder, name, 12, body)


if __name__ == "__main__":
    main()
