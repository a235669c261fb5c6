#!/usr/bin/env python3
"""Samples SVG animations with headless chromium, for the animation tests.

Each file of the directory names its document times in data-times (seconds)
and what to read in data-probes: "id:attr" reads the attribute's animVal (or
the computed fill for "fill"), "id:ctm" the element's getCTM(). The document
is paused, set to each time and read; one line per time and probe:

    file time id what values...

Run by hand when an animation file changes; the output is committed as
expected.txt beside the files:

    tools/svg_anim_sample.py svg/tests/data/animations > svg/tests/data/animations/expected.txt
"""
import html
import os
import re
import subprocess
import sys
import tempfile

SCRIPT = r"""
<script>
const frame = () => new Promise(r => setTimeout(r, 50));
window.addEventListener('load', async () => {
  const lines = [];
  for (const svg of document.querySelectorAll('svg[data-file]')) {
    svg.pauseAnimations();
    const times = svg.getAttribute('data-times').trim().split(/\s+/).map(Number);
    const probes = svg.getAttribute('data-probes').trim().split(/\s+/);
    for (const t of times) {
      svg.setCurrentTime(t);
      await frame();
      for (const probe of probes) {
        const [id, what] = probe.split(':');
        const el = svg.getElementById(id);
        let values;
        if (what === 'ctm') {
          const m = el.getCTM();
          values = [m.a, m.b, m.c, m.d, m.e, m.f];
        } else if (what === 'fill') {
          values = [getComputedStyle(el).fill.replace(/\s+/g, '')];
        } else {
          values = [el[what].animVal.value];
        }
        const text = values.map(v => typeof v === 'number' ? v.toFixed(4) : v);
        lines.push([svg.getAttribute('data-file'), t, id, what, ...text].join(' '));
        document.getElementById('out').textContent = lines.join('\n');
      }
    }
  }
  document.getElementById('out').textContent = lines.join('\n');
});
</script>
"""


def main():
    folder = sys.argv[1]
    files = sorted(f for f in os.listdir(folder) if f.endswith('.svg'))
    body = []
    for name in files:
        with open(os.path.join(folder, name)) as f:
            text = f.read()
        text = text.replace('<svg ', '<svg data-file="%s" ' % name, 1)
        body.append('<div>%s</div>' % text)
    page = '<!DOCTYPE html><html><body>%s<pre id="out"></pre>%s</body></html>' % (
        '\n'.join(body), SCRIPT)
    with tempfile.NamedTemporaryFile('w', suffix='.html', delete=False) as f:
        f.write(page)
        path = f.name
    try:
        dom = subprocess.run(
            ['chromium', '--headless', '--no-sandbox', '--disable-gpu',
             '--virtual-time-budget=600000', '--dump-dom',
             'file://' + path], capture_output=True, text=True, timeout=120).stdout
    finally:
        os.unlink(path)
    match = re.search(r'<pre id="out">(.*?)</pre>', dom, re.S)
    if not match or not match.group(1).strip():
        sys.exit('no samples in the dumped page')
    print('# file time id what values (chromium %s)' % chromium_version())
    print(html.unescape(match.group(1)).strip())


def chromium_version():
    out = subprocess.run(['chromium', '--version'], capture_output=True, text=True).stdout
    return out.strip().split()[-1] if out.strip() else 'unknown'


if __name__ == '__main__':
    main()
