# The pixel rules of the editor journey, on raw 8-bit RGB files (ImageMagick's "rgb:").
#   editor_pixels.py pattern W H OUT.ppm
#   editor_pixels.py veiled NOW.rgb BEFORE.rgb SCREEN-WIDTH X Y [X Y...]
#   editor_pixels.py RULE PICTURE.rgb PICTURE-WIDTH SCREEN.rgb SCREEN-WIDTH LEFT TOP ARGUMENT...
# A PICTURE is the uploaded (or copied) region whose top left is screen point (LEFT, TOP);
# points of the rules are screen points. Exit code 0 when the rule holds.
import sys


def pattern_colour(x, y):
    return ((x * 7 + y) & 255, (y * 5 + (x >> 3)) & 255, ((x ^ y) * 3) & 255)


def command_pattern(width, height, out):
    with open(out, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (width, height))
        f.write(b''.join(bytes(pattern_colour(x, y)) for y in range(height) for x in range(width)))
    return True


class Shot:
    def __init__(self, picture, picture_width, screen, screen_width, left, top):
        self.picture = open(picture, 'rb').read()
        self.width = picture_width
        self.screen = open(screen, 'rb').read()
        self.screen_width = screen_width
        self.left, self.top = left, top

    def at(self, x, y):  # the picture at screen point (x, y)
        i = ((y - self.top) * self.width + x - self.left) * 3
        return tuple(self.picture[i:i + 3])

    def under(self, x, y):  # the screen there
        i = (y * self.screen_width + x) * 3
        return tuple(self.screen[i:i + 3])


def colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def say(ok, what):
    print(('' if ok else 'NOT ') + what)
    return ok


def rule_is(shot, x, y, rgb):
    got = shot.at(x, y)
    return say(got == colour(rgb), '(%d, %d) is %s: %s' % (x, y, rgb, bytes(got).hex()))


def rule_unmarked(shot, *points):
    good = True
    for x, y in zip(points[::2], points[1::2]):
        good &= say(shot.at(x, y) == shot.under(x, y), '(%d, %d) shows the screen' % (x, y))
    return good


def rule_marker(shot, x, y, rgb):
    # The marker's colour laid over the screen at 110/255.
    want = tuple((s * 145 + c * 110 + 127) // 255 for s, c in zip(shot.under(x, y), colour(rgb)))
    got = shot.at(x, y)
    return say(all(abs(g - w) <= 2 for g, w in zip(got, want)) and got != shot.under(x, y),
               '(%d, %d) is %s over the screen: %s, wanted %s' % (x, y, rgb, bytes(got).hex(),
                                                                  bytes(want).hex()))


def rule_text(shot, left, top, right, bottom, rgb, least):
    count = sum(1 for y in range(top, bottom) for x in range(left, right)
                if shot.at(x, y) == colour(rgb))
    return say(count >= least, 'the text box holds %d pixels of %s' % (count, rgb))


def rule_pixelated(shot, left, top, right, bottom, block):
    # Every block of the grid from the screen's corner within the area is one colour, the
    # average of the screen's block, and differs from the screen there.
    good = True
    blocks = 0
    for by in range(top - top % block, bottom, block):
        for bx in range(left - left % block, right, block):
            if bx < left or by < top or bx + block > right or by + block > bottom:
                continue
            blocks += 1
            values = {shot.at(x, y) for y in range(by, by + block) for x in range(bx, bx + block)}
            under = [shot.under(x, y) for y in range(by, by + block) for x in range(bx, bx + block)]
            mean = tuple(round(sum(p[c] for p in under) / len(under)) for c in range(3))
            one = next(iter(values))
            if len(values) != 1 or any(abs(a - b) > 1 for a, b in zip(one, mean)):
                good = say(False, 'block at (%d, %d): %d colours, %s against the mean %s' % (
                    bx, by, len(values), bytes(one).hex(), bytes(mean).hex()))
            elif all(u == one for u in under):
                good = say(False, 'block at (%d, %d) is the screen itself' % (bx, by))
    return say(good and blocks > 0, '%d blocks of %d pixels, each its mean' % (blocks, block))


def command_veiled(now, before, screen_width, *points):
    # The screen now shows the picture before under the white veil at these points.
    now, before = open(now, 'rb').read(), open(before, 'rb').read()
    for x, y in zip(points[::2], points[1::2]):
        i = (y * screen_width + x) * 3
        want = [(120 * 255 + 135 * c + 127) // 255 for c in before[i:i + 3]]
        if any(abs(a - b) > 3 for a, b in zip(now[i:i + 3], want)):
            return False
    return True


def main():
    name = sys.argv[1]
    args = [int(a) if a.lstrip('-').isdigit() else a for a in sys.argv[2:]]
    if name in ('pattern', 'veiled'):
        ok = globals()['command_' + name](*args)
    else:
        shot = Shot(*args[:6])
        ok = globals()['rule_' + name](shot, *args[6:])
    sys.exit(0 if ok else 1)


main()
