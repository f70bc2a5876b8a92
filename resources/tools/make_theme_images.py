#!/usr/bin/env python3
"""Draws Lumra's themed images as SVG files into resources/images/.

Every themed image exists twice: "<name>.svg" drawn in a dark ink for light
themes and "<name>_w.svg" in a light ink for dark themes (the registry falls
back to these for every further theme). Fixed images are drawn once, in an ink
that reads on both. The theme previews are small pictures of a window in each
theme's own colours. Run from anywhere: python3 resources/tools/make_theme_images.py
"""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'images')
INK = {'': '#4D4F53', '_w': '#D6D8DA'}
SOFT = {'': '#9A9CA0', '_w': '#8A8C90'}
ACCENT = '#2F7BF6'
RED = '#E4592F'


def svg(w, h, body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">%s</svg>\n'
            % (w, h, w, h, body))


def stroke(c, width=1.5):
    return 'fill="none" stroke="%s" stroke-width="%s" stroke-linecap="round" stroke-linejoin="round"' % (c, width)


# ---- icon bodies: f(ink, soft) -> (w, h, body) ----

def bullet(c, s):
    return 16, 16, '<circle cx="8" cy="8" r="3" fill="%s"/>' % c


def bullet_on(c, s):
    return 16, 16, ('<circle cx="8" cy="8" r="7" fill="%s" fill-opacity="0.18"/>'
                    '<circle cx="8" cy="8" r="3" fill="%s"/>' % (c, c))


def bullet_folded(c, s):
    return 16, 16, ('<circle cx="8" cy="8" r="6" fill="%s" fill-opacity="0.28"/>'
                    '<circle cx="8" cy="8" r="3" fill="%s"/>' % (c, c))


def bullet_folded_on(c, s):
    return 16, 16, ('<circle cx="8" cy="8" r="7" fill="%s" fill-opacity="0.42"/>'
                    '<circle cx="8" cy="8" r="3" fill="%s"/>' % (c, c))


def bullet_foldable_on(c, s):
    return 16, 16, ('<circle cx="8" cy="8" r="7" fill="%s" fill-opacity="0.18"/>'
                    '<path d="M4.8 6.4 L8 9.8 L11.2 6.4" %s/>' % (c, stroke(c, 1.8)))


def mindmap_button(c, s):
    return 16, 16, ('<g %s><path d="M5 8 H8 M8 4 V12 M8 4 H11 M8 12 H11 M8 8 H11"/></g>'
                    '<circle cx="3.5" cy="8" r="2" fill="%s"/><circle cx="12.5" cy="4" r="1.5" fill="%s"/>'
                    '<circle cx="12.5" cy="8" r="1.5" fill="%s"/><circle cx="12.5" cy="12" r="1.5" fill="%s"/>'
                    % (stroke(c, 1.2), c, c, c, c))


def table_button(c, s):
    return 16, 16, ('<rect x="2" y="3" width="12" height="10" rx="1.5" %s/>'
                    '<path d="M2 6.5 H14 M2 10 H14 M6 6.5 V13 M10 6.5 V13" %s/>'
                    '<rect x="2" y="3" width="12" height="3.5" rx="1.5" fill="%s" fill-opacity="0.35"/>'
                    % (stroke(c, 1.2), stroke(c, 1), c))


def mindmap_styles(c, s):
    return 20, 20, ('<rect x="2" y="7.5" width="5" height="5" rx="1.2" fill="%s"/>'
                    '<rect x="13" y="2.5" width="5" height="4" rx="1" %s/>'
                    '<rect x="13" y="13.5" width="5" height="4" rx="1" %s/>'
                    '<path d="M7 10 H10 V4.5 H13 M10 10 V15.5 H13" %s/>'
                    % (c, stroke(c, 1.2), stroke(c, 1.2), stroke(c, 1.2)))


def node(x, y, w, h, c, filled=False):
    if filled:
        return '<rect x="%g" y="%g" width="%g" height="%g" rx="1.5" fill="%s"/>' % (x, y, w, h, c)
    return '<rect x="%g" y="%g" width="%g" height="%g" rx="1.5" %s/>' % (x, y, w, h, stroke(c, 1.2))


def style1(c, s):  # logical: root on the left, branches to the right
    b = node(3, 12, 9, 5, c, True)
    for y in (4, 12, 20):
        b += node(26, y, 10, 4.5, c)
    b += '<path d="M12 14.5 H18 M18 6.2 V22.2 M18 6.2 H26 M18 14.2 H26 M18 22.2 H26" %s/>' % stroke(s, 1.1)
    return 40, 28, b


def style2(c, s):  # standard: root in the middle, branches on both sides
    b = node(15, 11.5, 10, 5, c, True)
    for x in (2, 29):
        for y in (5, 18):
            b += node(x, y, 9, 4.5, c)
    b += '<path d="M15 14 H13 V7.2 H11 M13 14 V20.2 H11 M25 14 H27 V7.2 H29 M27 14 V20.2 H29" %s/>' % stroke(s, 1.1)
    return 40, 28, b


def style3(c, s):  # timeline: nodes along a line
    b = '<path d="M3 14 H37" %s/>' % stroke(s, 1.4)
    b += node(2, 11.5, 7, 5, c, True)
    for i, x in enumerate((13, 22, 31)):
        y = 4 if i % 2 == 0 else 19
        b += '<path d="M%g 14 V%g" %s/>' % (x + 3, y + 2.5 if i % 2 else y + 4.5, stroke(s, 1.1))
        b += node(x, y, 7, 4.5, c)
    return 40, 28, b


def style4(c, s):  # tree organisation: root top left, indented children
    b = node(3, 3, 11, 5, c, True)
    for y in (11.5, 19.5):
        b += node(14, y, 12, 4.5, c)
    b += '<path d="M8.5 8 V21.7 M8.5 13.7 H14 M8.5 21.7 H14" %s/>' % stroke(s, 1.1)
    return 40, 28, b


def style5(c, s):  # organisation chart: root on top, children below
    b = node(15, 3, 10, 5, c, True)
    for x in (3, 15.5, 28):
        b += node(x, 19, 9, 4.5, c)
    b += '<path d="M20 8 V13.5 M7.5 19 V13.5 H32.5 V19 M20 13.5 V19" %s/>' % stroke(s, 1.1)
    return 40, 28, b


def magnifier(c, plus):
    b = '<circle cx="8.5" cy="8.5" r="5.5" %s/><path d="M12.5 12.5 L17 17" %s/>' % (stroke(c, 1.6), stroke(c, 2))
    b += '<path d="M6 8.5 H11%s" %s/>' % (' M8.5 6 V11' if plus else '', stroke(c, 1.5))
    return 20, 20, b


def zoom_in(c, s):
    return magnifier(c, True)


def zoom_out(c, s):
    return magnifier(c, False)


def font_sel(c, s):
    return 12, 16, '<path d="M3 6 L6 3 L9 6 M3 10 L6 13 L9 10" %s/>' % stroke(c, 1.4)


def comments(c, s):
    return 16, 16, ('<path d="M3 3.5 H13 A1.5 1.5 0 0 1 14.5 5 V10 A1.5 1.5 0 0 1 13 11.5 H7 L4 14 V11.5 H3 '
                    'A1.5 1.5 0 0 1 1.5 10 V5 A1.5 1.5 0 0 1 3 3.5 Z" fill="%s" fill-opacity="0.85"/>' % c)


def save_mindmap(c, s):
    return 20, 20, ('<path d="M10 3 V12 M6.5 8.5 L10 12 L13.5 8.5" %s/>'
                    '<path d="M3.5 12.5 V15.5 A1.5 1.5 0 0 0 5 17 H15 A1.5 1.5 0 0 0 16.5 15.5 V12.5" %s/>'
                    % (stroke(c, 1.6), stroke(c, 1.6)))


CLOUD = ('M6 17 H15.5 A3.5 3.5 0 0 0 15.9 10 A5 5 0 0 0 6.3 8.6 A4.2 4.2 0 0 0 6 17 Z')


def clouddownload(c, s):
    return 22, 22, ('<path d="%s" %s/><path d="M11 9.5 V14.5 M9 12.7 L11 14.7 L13 12.7" %s/>'
                    % (CLOUD, stroke(c, 1.4), stroke(c, 1.4)))


def tiny_cloud(c, mark):
    b = ('<path d="M3.2 10.5 H9.2 A2.2 2.2 0 0 0 9.4 6.1 A3.1 3.1 0 0 0 3.4 5.3 A2.6 2.6 0 0 0 3.2 10.5 Z" '
         'fill="%s"/>' % c)
    return 12, 12, b + mark


def clouddownload_tiny(c, s):
    bg = '#FFFFFF' if c == INK[''] else '#303030'
    return tiny_cloud(c, '<path d="M6.3 6 V9 M5.2 8 L6.3 9.1 L7.4 8" %s/>' % stroke(bg, 1))


def cloudupload_tiny(c, s):
    bg = '#FFFFFF' if c == INK[''] else '#303030'
    return tiny_cloud(c, '<path d="M6.3 9.2 V6.2 M5.2 7.2 L6.3 6.1 L7.4 7.2" %s/>' % stroke(bg, 1))


def cloudfail_tiny(c, s):
    return tiny_cloud(c, '<circle cx="9.2" cy="9" r="2.6" fill="%s"/><path d="M9.2 7.6 V9.2 M9.2 10.3 V10.4" %s/>'
                      % (RED, stroke('#FFFFFF', 1)))


def ai_edit(c, s):
    return 16, 16, ('<path d="M3 13 L3.6 10.2 L10.8 3 L13 5.2 L5.8 12.4 Z M9.4 4.4 L11.6 6.6" %s/>' % stroke(c, 1.3))


def ai_discard(c, s):
    return 16, 16, ('<path d="M3 4.5 H13 M6.5 4.5 V3 H9.5 V4.5 M4.5 4.5 L5.2 13 H10.8 L11.5 4.5 M6.8 7 V11 M9.2 7 V11" %s/>'
                    % stroke(c, 1.3))


def ai_keep(c, s):
    return 16, 16, '<path d="M3.5 8.5 L6.6 11.5 L12.5 4.8" %s/>' % stroke('#FFFFFF', 1.8)


def ai_unfold(c, s):
    return 16, 16, '<path d="M4.5 4.5 L8 8 L11.5 4.5 M4.5 8.5 L8 12 L11.5 8.5" %s/>' % stroke(c, 1.4)


def ai_close(c, s):
    return 16, 16, '<path d="M5 5 L11 11 M11 5 L5 11" %s/>' % stroke(c, 1.4)


def ai_close_mouseon(c, s):
    return 16, 16, ('<circle cx="8" cy="8" r="7" fill="%s" fill-opacity="0.2"/>'
                    '<path d="M5.5 5.5 L10.5 10.5 M10.5 5.5 L5.5 10.5" %s/>' % (c, stroke(c, 1.5)))


STAR = 'M8 1.8 L9.8 5.9 L14.2 6.3 L10.9 9.2 L11.9 13.6 L8 11.3 L4.1 13.6 L5.1 9.2 L1.8 6.3 L6.2 5.9 Z'
PIN = 'M6 2.5 H10 L9.4 7 L12 9.5 H4 L6.6 7 Z M8 9.5 V14'


def menu_fav(c, s):
    return 16, 16, '<path d="%s" %s/>' % (STAR, stroke(c, 1.2))


def menu_pin(c, s):
    return 16, 16, '<path d="%s" %s/>' % (PIN, stroke(c, 1.2))


def statistics_close(c, s):
    return 14, 14, '<path d="M4 4 L10 10 M10 4 L4 10" %s/>' % stroke(c, 1.4)


def statistics_ontop(c, s):
    return 14, 14, ('<rect x="4.5" y="2" width="7.5" height="6.5" rx="1" fill="%s"/>'
                    '<rect x="2" y="5.5" width="7.5" height="6.5" rx="1" %s/>' % (c, stroke(c, 1.2)))


def padlock(c, w, open_):
    k = w / 14.0
    shackle = ('M%g %g V%g A%g %g 0 0 1 %g %g V%g' %
               (4.5 * k, 6.5 * k, 4.5 * k, 2.5 * k, 2.5 * k, 9.5 * k, 4.5 * k, (3 if open_ else 6.5) * k))
    if open_:
        shackle = 'M%g %g V%g A%g %g 0 0 1 %g %g' % (
            4.5 * k, 6.5 * k, 4.2 * k, 2.5 * k, 2.5 * k, 9.5 * k, 3.6 * k)
    body = '<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s"/>' % (
        2.5 * k, 6.5 * k, 9 * k, 6.5 * k, 1.4 * k, c)
    return w, w, '<path d="%s" %s/>%s' % (shackle, stroke(c, 1.4 * k), body)


def lock(c, s):
    return padlock(c, 14, False)


def unlock(c, s):
    return padlock(c, 14, True)


def lockbig(c, s):
    w, h, b = padlock(c, 56, False)
    return w, h, '<g opacity="0.55">%s</g>' % b


def sparkle(cx, cy, r, c):
    return ('<path d="M%g %g Q%g %g %g %g Q%g %g %g %g Q%g %g %g %g Q%g %g %g %g Z" fill="%s"/>'
            % (cx, cy - r, cx, cy, cx + r, cy, cx, cy, cx, cy + r, cx, cy, cx - r, cy, cx, cy, cx, cy - r, c))


def mindmap_gen_article(c, s):
    return 20, 20, ('<path d="M4 2.5 H11.5 L15 6 V17.5 H4 Z" %s/><path d="M6.5 9 H12.5 M6.5 12 H12.5 M6.5 15 H10" %s/>'
                    % (stroke(c, 1.3), stroke(c, 1.2)) + sparkle(15.5, 4.5, 3.5, ACCENT))


def mindmap_ext_node(c, s):
    return 20, 20, ('<rect x="2" y="8" width="7" height="5" rx="1.5" fill="%s"/>'
                    '<path d="M9 10.5 H12.5" %s/><rect x="12.5" y="8" width="6" height="5" rx="1.5" %s/>'
                    % (c, stroke(c, 1.2), stroke(c, 1.2, )) + sparkle(15.5, 4, 3.2, ACCENT))


def about_logo(c, s):
    paper = '#FFFFFF' if c == INK[''] else '#26282B'
    return 128, 128, ('<rect x="8" y="8" width="112" height="112" rx="26" fill="%s"/>'
                      '<rect x="8" y="8" width="112" height="112" rx="26" fill="none" stroke="%s" stroke-opacity="0.18" stroke-width="2"/>'
                      '<path d="M44 34 V94 H86" fill="none" stroke="%s" stroke-width="11" stroke-linecap="round" stroke-linejoin="round"/>'
                      '<path d="M62 34 H86 M62 52 H80 M62 70 H76" fill="none" stroke="%s" stroke-width="7" stroke-linecap="round"/>'
                      % (paper, c, c, ACCENT))


def panel(c, left, show):
    b = '<rect x="2.5" y="3.5" width="15" height="13" rx="2" %s/>' % stroke(c, 1.3)
    x = 7.5 if left else 12.5
    b += '<path d="M%g 3.5 V16.5" %s/>' % (x, stroke(c, 1.3))
    # the arrow points where the pane goes
    if left:
        b += '<path d="%s" %s/>' % ('M11 8 L13 10 L11 12' if show else 'M13 8 L11 10 L13 12', stroke(c, 1.3))
    else:
        b += '<path d="%s" %s/>' % ('M9 8 L7 10 L9 12' if show else 'M7 8 L9 10 L7 12', stroke(c, 1.3))
    return 20, 20, b


def hide_sidebar_button(c, s):
    return panel(c, True, False)


def show_sidebar_button(c, s):
    return panel(c, True, True)


def hide_chat_button(c, s):
    return panel(c, False, False)


def show_chat_button(c, s):
    return panel(c, False, True)


def new_sheet(c, s):
    return 20, 20, ('<path d="M9 3.5 H5 A1.5 1.5 0 0 0 3.5 5 V15 A1.5 1.5 0 0 0 5 16.5 H15 A1.5 1.5 0 0 0 16.5 15 V11" %s/>'
                    '<path d="M8 12 L8.4 9.6 L14.8 3.2 L16.8 5.2 L10.4 11.6 Z" %s/>' % (stroke(c, 1.3), stroke(c, 1.3)))


def newsheet_placeholder(c, s):
    return 48, 48, ('<circle cx="24" cy="24" r="21" fill="%s" fill-opacity="0.08"/>'
                    '<path d="M24 14 V34 M14 24 H34" %s/>' % (c, stroke(c, 2.5)))


def sheet_detail_panel_back(c, s):
    return 20, 20, '<path d="M12 4.5 L6.5 10 L12 15.5" %s/>' % stroke(c, 1.6)


def page(c, label):
    b = '<path d="M5 2.5 H13.5 L18 7 V21.5 H5 Z M13.5 2.5 V7 H18" %s/>' % stroke(c, 1.3)
    if label:
        b += ('<rect x="2" y="11.5" width="%g" height="7" rx="1.5" fill="%s"/>'
              '<text x="%g" y="16.9" font-family="DejaVu Sans, sans-serif" font-size="5.2" font-weight="bold" '
              'text-anchor="middle" fill="%s">%s</text>'
              % (len(label) * 3.8 + 2.5, c, 2 + (len(label) * 3.8 + 2.5) / 2, '#FFFFFF' if c == INK[''] else '#26282B',
                 label))
    return 24, 24, b


def sheet_detail_panel_export_img(c, s):
    return 24, 24, ('<rect x="3" y="4.5" width="18" height="15" rx="2" %s/><circle cx="8.5" cy="9.5" r="1.8" fill="%s"/>'
                    '<path d="M4 17.5 L9.5 12.5 L13 15.5 L16 13 L20 16.5" %s/>' % (stroke(c, 1.3), c, stroke(c, 1.3)))


def sheet_detail_panel_export_docx(c, s):
    return page(c, 'DOC')


def sheet_detail_panel_export_md(c, s):
    return page(c, 'MD')


def sheet_detail_panel_export_pdf(c, s):
    return page(c, 'PDF')


def sheet_detail_panel_export_lumra(c, s):
    w, h, b = page(c, '')
    return w, h, b + ('<path d="M9 9.5 V17 H14.5" fill="none" stroke="%s" stroke-width="2" stroke-linecap="round" '
                      'stroke-linejoin="round"/><path d="M12 9.5 H14.5" %s/>' % (c, stroke(ACCENT, 1.6)))


# Fixed images: the card menu tints its five itself, so they are plain shapes.
FIXED_INK = '#7A7C80'


def sheet_action_menu_fav(c, s):
    return 16, 16, '<path d="%s" fill="%s"/>' % (STAR, FIXED_INK)


def sheet_action_menu_unfav(c, s):
    return 16, 16, '<path d="%s" %s/>' % (STAR, stroke(FIXED_INK, 1.2))


def sheet_action_menu_pinned(c, s):
    return 16, 16, ('<path d="M6 2.5 H10 L9.4 7 L12 9.5 H4 L6.6 7 Z" fill="%s"/><path d="M8 9.5 V14" %s/>'
                    % (FIXED_INK, stroke(FIXED_INK, 1.3)))


def sheet_action_menu_unpinned(c, s):
    return 16, 16, '<path d="%s" %s/>' % (PIN, stroke(FIXED_INK, 1.2))


def sheet_action_menu_info(c, s):
    return 16, 16, ('<circle cx="8" cy="8" r="6.2" %s/><path d="M8 7.2 V11.3 M8 4.8 V4.9" %s/>'
                    % (stroke(FIXED_INK, 1.2), stroke(FIXED_INK, 1.5)))


def chat_helper(c, s):
    return 20, 20, (sparkle(8.5, 10.5, 6.5, ACCENT) + sparkle(15.5, 4.5, 3, '#8A5CF6'))


def chat_copy(c, s):
    return 16, 16, ('<rect x="5.5" y="5.5" width="8" height="8.5" rx="1.5" %s/>'
                    '<path d="M3.5 10.5 V3.5 A1.5 1.5 0 0 1 5 2 H10" %s/>' % (stroke(FIXED_INK, 1.2), stroke(FIXED_INK, 1.2)))


def chat_paste(c, s):
    return 16, 16, ('<rect x="3" y="3.5" width="10" height="11" rx="1.5" %s/>'
                    '<rect x="5.5" y="2" width="5" height="3" rx="1" fill="%s"/>'
                    '<path d="M5.5 8.5 H10.5 M5.5 11 H9" %s/>' % (stroke(FIXED_INK, 1.2), FIXED_INK, stroke(FIXED_INK, 1.1)))


def thinking(step):
    # A three-dot pulse for a waiting AI request: the dot of this step is
    # full and larger, the others faint. The blue reads on light and dark.
    def draw(c, s):
        dots = ''
        for i in range(3):
            on = i == step - 1
            dots += '<circle cx="%s" cy="7" r="%s" fill="#417FF6" fill-opacity="%s"/>' % (
                2.5 + 4.5 * i, 2 if on else 1.5, 1 if on else 0.3)
        return 14, 14, dots
    return draw


# ---- preferences: tab icons (24 x 24) and the theme pane's slot buttons ----

def settings_general(c, s):
    # Text styles: a large and a small letter over a baseline.
    return 24, 24, ('<path d="M3 18 L8 5 L13 18 M5 13.5 H11" %s/>' % stroke(c, 1.7) +
                    '<path d="M15 18 V11.5 A2.5 2.5 0 0 1 20 11.5 V18 M15 14.5 H20" %s/>' % stroke(c, 1.5) +
                    '<path d="M3 21 H21" %s/>' % stroke(s, 1.2))


def settings_show(c, s):
    # Display and export options: three sliders.
    b = ''
    for y, x in ((6, 15), (12, 8), (18, 13)):
        b += '<path d="M3 %d H21" %s/>' % (y, stroke(s, 1.4))
        b += '<circle cx="%d" cy="%d" r="2.4" fill="%s"/>' % (x, y, c)
    return 24, 24, b


def settings_theme(c, s):
    # Theme: a palette with four paint spots.
    body = ('<path d="M12 3 A9 9 0 1 0 12 21 C13.5 21 14 20 13.3 18.8 C12.5 17.4 13.4 16 15 16 H17 '
            'A4 4 0 0 0 21 12 C21 7 17 3 12 3 Z" %s/>' % stroke(c, 1.5))
    for x, y in ((7.5, 11), (10, 7), (14.5, 7), (17, 10.5)):
        body += '<circle cx="%s" cy="%s" r="1.4" fill="%s"/>' % (x, y, c)
    return 24, 24, body


def settings_storage(c, s):
    # Storage: a stack of two drives with their lights.
    b = ''
    for y in (4, 13):
        b += '<rect x="3.5" y="%d" width="17" height="7" rx="2" %s/>' % (y, stroke(c, 1.5))
        b += '<circle cx="17" cy="%s" r="1" fill="%s"/>' % (y + 3.5, c)
        b += '<path d="M7 %s H12" %s/>' % (y + 3.5, stroke(s, 1.4))
    return 24, 24, b


def settings_privacy(c, s):
    return 24, 24, ('<rect x="5" y="10.5" width="14" height="10" rx="2" %s/>' % stroke(c, 1.5) +
                    '<path d="M8 10.5 V7.5 A4 4 0 0 1 16 7.5 V10.5" %s/>' % stroke(c, 1.5) +
                    '<circle cx="12" cy="15.5" r="1.4" fill="%s"/>' % c)


def settings_publish(c, s):
    # Publishing: a paper plane.
    return 24, 24, ('<path d="M3 11 L21 3 L15 21 L11.5 13.5 Z" %s/>' % stroke(c, 1.5) +
                    '<path d="M11.5 13.5 L21 3" %s/>' % stroke(c, 1.5))


def settings_account(c, s):
    return 24, 24, ('<circle cx="12" cy="8.5" r="4" %s/>' % stroke(c, 1.5) +
                    '<path d="M4.5 20.5 C5.5 15.5 18.5 15.5 19.5 20.5" %s/>' % stroke(c, 1.5))


SUN_RAYS = ''.join('<path d="M%.2f %.2f L%.2f %.2f"/>' % (
    15 + 5.2 * dx, 15 + 5.2 * dy, 15 + 7.2 * dx, 15 + 7.2 * dy)
    for dx, dy in ((1, 0), (0.707, 0.707), (0, 1), (-0.707, 0.707), (-1, 0), (-0.707, -0.707), (0, -1),
                   (0.707, -0.707)))
MOON = 'M17.6 9.6 A5.8 5.8 0 1 0 20.1 17.9 A4.6 4.6 0 0 1 17.6 9.6 Z'


def slot_button(checked, glyph):
    # A round button that reads over any theme preview: a dark disc with a
    # white glyph, or the accent disc when the theme fills that slot. The
    # disc leaves room around it: the sun and moon stand 25 apart.
    disc = ACCENT if checked else '#000000'
    opacity = '1' if checked else '0.38'
    return 30, 30, ('<circle cx="15" cy="15" r="11.5" fill="%s" fill-opacity="%s"/>' % (disc, opacity) + glyph)


def theme_sun(checked):
    glyph = ('<circle cx="15" cy="15" r="3.2" fill="#FFFFFF"/>'
             '<g stroke="#FFFFFF" stroke-width="1.4" stroke-linecap="round">%s</g>' % SUN_RAYS)
    return lambda c, s: slot_button(checked, glyph)


def theme_moon(checked):
    glyph = '<path d="%s" fill="#FFFFFF"/>' % MOON
    return lambda c, s: slot_button(checked, glyph)


THEMED = {
    'bullet': bullet, 'bullet_on': bullet_on, 'bullet_folded': bullet_folded, 'bullet_folded_on': bullet_folded_on,
    'bullet_foldable_on': bullet_foldable_on, 'mindmap_button': mindmap_button, 'table_button': table_button,
    'mindmap_styles': mindmap_styles, 'mindmap_style1': style1, 'mindmap_style2': style2, 'mindmap_style3': style3,
    'mindmap_style4': style4, 'mindmap_style5': style5, 'zoom_in': zoom_in, 'zoom_out': zoom_out,
    'font_sel': font_sel, 'comments': comments, 'save_mindmap': save_mindmap, 'clouddownload': clouddownload,
    'clouddownload_tiny': clouddownload_tiny, 'cloudfail_tiny': cloudfail_tiny, 'cloudupload_tiny': cloudupload_tiny,
    'ai_edit': ai_edit, 'ai_discard': ai_discard, 'ai_unfold': ai_unfold, 'ai_close': ai_close,
    'ai_close_mouseon': ai_close_mouseon, 'menu_fav': menu_fav, 'statistics_close': statistics_close,
    'statistics_ontop': statistics_ontop, 'lock': lock, 'unlock': unlock,
    'mindmap_gen_article': mindmap_gen_article, 'mindmap_ext_node': mindmap_ext_node, 'about_logo': about_logo,
    'hide_sidebar_button': hide_sidebar_button, 'show_sidebar_button': show_sidebar_button, 'new_sheet': new_sheet,
    'newsheet_placeholder': newsheet_placeholder, 'lockbig': lockbig,
    'sheet_detail_panel_back': sheet_detail_panel_back,
    'sheet_detail_panel_export_img': sheet_detail_panel_export_img,
    'sheet_detail_panel_export_docx': sheet_detail_panel_export_docx,
    'sheet_detail_panel_export_md': sheet_detail_panel_export_md,
    'sheet_detail_panel_export_lumra': sheet_detail_panel_export_lumra,
    'sheet_detail_panel_export_pdf': sheet_detail_panel_export_pdf, 'menu_pin': menu_pin,
    'hide_chat_button': hide_chat_button, 'show_chat_button': show_chat_button,
    'settings_general': settings_general, 'settings_show': settings_show, 'settings_theme': settings_theme,
    'settings_storage': settings_storage, 'settings_privacy': settings_privacy,
    'settings_publish': settings_publish, 'settings_account': settings_account,
}

FIXED = {
    'ai_keep': ai_keep, 'sheet_action_menu_fav': sheet_action_menu_fav,
    'sheet_action_menu_unfav': sheet_action_menu_unfav, 'sheet_action_menu_pinned': sheet_action_menu_pinned,
    'sheet_action_menu_unpinned': sheet_action_menu_unpinned, 'sheet_action_menu_info': sheet_action_menu_info,
    'chat_helper': chat_helper, 'chat_copy': chat_copy, 'chat_paste': chat_paste,
    'ai_thinking_1': thinking(1), 'ai_thinking_2': thinking(2), 'ai_thinking_3': thinking(3),
    'theme_sun': theme_sun(False), 'theme_sun_check': theme_sun(True), 'theme_moon': theme_moon(False),
    'theme_moon_check': theme_moon(True),
}

# Theme previews: window, library, selected card, card, editor, heading,
# text, bold text, mind-map root.
PREVIEWS = {
    'light': ('#F4F4F4', '#E9E9EC', '#2F7BF6', '#FFFFFF', '#FCFCFC', '#008EC6', '#303030', '#BD387D'),
    'dark': ('#303030', '#2A2A2A', '#2F7BF6', '#444444', '#181A1B', '#2E83D5', '#B8BCBD', '#CA8748'),
    'solarized_light': ('#F8F1DE', '#EDE8D7', '#A59B6A', '#FDF6E3', '#FDF6E3', '#C32F2C', '#5B554F', '#C1467F'),
    'solarized_dark': ('#083D49', '#083D49', '#2E95A0', '#115669', '#002B35', '#2E95A0', '#ACCBCC', '#AF3475'),
    'summer_rain': ('#E2F2EC', '#CDE6E4', '#3D9EA4', '#F3FAF8', '#F3FAF8', '#3D9EA4', '#394742', '#5570CB'),
    'dracula': ('#2E2F31', '#2E2F31', '#2F66CA', '#3E434F', '#232425', '#289191', '#D0D2D5', '#CB7932'),
    'ayu_light': ('#EFF3F7', '#EFF3F7', '#B3D0E6', '#FBFCFD', '#FBFCFD', '#004E98', '#62666D', '#FF7E01'),
    'ayu_dark': ('#273446', '#273446', '#B3D0E6', '#36475F', '#202A39', '#00CBF9', '#D0D2D5', '#E1786F'),
    'deep_sea': ('#E2E3E5', '#E2E3E5', '#2378E1', '#FFFFFF', '#EFF0F1', '#1F376A', '#495051', '#117893'),
    'nord': ('#3B4252', '#3B4252', '#8FBCBB', '#434C5E', '#2E3440', '#D08770', '#D6DCE8', '#9DB787'),
}


def preview(colors):
    # As wide as the theme pane's preview boxes (7:3): library, list of
    # cards, and an editor with a heading and text.
    win, lib, sel, card, editor, heading, text, bold = colors
    W, H = 233, 100
    b = '<rect x="0.5" y="0.5" width="%d" height="%d" rx="8" fill="%s" stroke="#000000" stroke-opacity="0.15"/>' % (
        W - 1, H - 1, win)
    b += '<path d="M8.5 0.5 H48 V99.5 H8.5 A8 8 0 0 1 0.5 91.5 V8.5 A8 8 0 0 1 8.5 0.5 Z" fill="%s"/>' % lib
    for i, y in enumerate((14, 24, 34, 44, 54)):
        b += '<rect x="8" y="%d" width="%d" height="4" rx="2" fill="%s" fill-opacity="0.35"/>' % (y, 30 - 6 * (i % 2), text)
    for i, y in enumerate((8, 34, 60)):
        b += '<rect x="53" y="%d" width="46" height="22" rx="4" fill="%s"/>' % (y, sel if i == 0 else card)
        fg = '#FFFFFF' if i == 0 else text
        b += '<rect x="58" y="%d" width="30" height="3" rx="1.5" fill="%s" fill-opacity="0.8"/>' % (y + 6, fg)
        b += '<rect x="58" y="%d" width="22" height="3" rx="1.5" fill="%s" fill-opacity="0.45"/>' % (y + 12, fg)
    b += ('<path d="M104 0.5 H%.1f A8 8 0 0 1 %.1f 8.5 V91.5 A8 8 0 0 1 %.1f 99.5 H104 Z" fill="%s"/>'
          % (W - 8.5, W - 0.5, W - 8.5, editor))
    b += '<rect x="116" y="14" width="52" height="6" rx="3" fill="%s"/>' % heading
    rows = [(28, 92, text), (37, 80, text), (46, 46, text), (46, 30, bold), (55, 88, text), (64, 60, text),
            (76, 36, heading), (85, 84, text)]
    xs = {}
    for y, w, col in rows:
        x = 116 + xs.get(y, 0)
        b += '<rect x="%d" y="%d" width="%d" height="3.5" rx="1.75" fill="%s" fill-opacity="0.85"/>' % (x, y, w, col)
        xs[y] = xs.get(y, 0) + w + 3
    return svg(W, H, b)


def write(name, content):
    with open(os.path.join(OUT, name + '.svg'), 'w') as f:
        f.write(content)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, fn in THEMED.items():
        for suffix, ink in INK.items():
            w, h, body = fn(ink, SOFT[suffix])
            write(name + suffix, svg(w, h, body))
    for name, fn in FIXED.items():
        w, h, body = fn(FIXED_INK, FIXED_INK)
        write(name, svg(w, h, body))
    for key, colors in PREVIEWS.items():
        write('theme_' + key, preview(colors))


if __name__ == '__main__':
    main()
