#!/usr/bin/env bash
# Draws the bundled example's plot and checks it in a real browser: headless
# Chromium parses the SVG, lays it out and a script in the page checks that
# every panel is there with its axis label and ticks, inside the picture,
# and that no two labels overlap. Options after the screenshot's name go to
# turvek (an error band and a depth axis are then checked too). Exits 77
# (skipped) without Chromium.
#   check_plot_in_browser.sh TURVEK [SCREENSHOT.png|""] [TURVEK OPTIONS...]
set -u
turvek=$(realpath "$1")
shift
screenshot=${1:-}
[ $# -gt 0 ] && shift
options=("$@")
here=$(cd "$(dirname "$0")/.." && pwd)
browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { echo "chromium not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/examples/* "$work"/
(cd "$work" && "$turvek" "${options[@]}" --plot plot.svg --reconstruct reconstruction.txt example.run > stdout.txt) || {
  echo "turvek failed:"; cat "$work/stdout.txt"; exit 1; }

# The variables the plot must show: those of the reconstruction table.
variables=$(head -n 1 "$work/reconstruction.txt" | tr '\t' '\n' | sed -n 's/ weighted mean$//p' |
            sed 's/\\/\\\\/g; s/"/\\"/g; s/.*/"&"/' | paste -sd, -)
svg_base64=$(base64 -w 0 "$work/plot.svg")
# An error band with --bootstrap or --axis, a depth axis with --axis.
band=false; depth=false
for option in "${options[@]}"; do
  case "$option" in --bootstrap*) band=true ;; --axis*) band=true; depth=true ;; esac
done

cat > "$work/check.html" <<HTML
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>plot check</title></head>
<body><div id="picture"></div><pre id="result">PLOT CHECK: not run</pre>
<script>
const variables = [${variables}];
const band = ${band}, depth = ${depth};
const bytes = Uint8Array.from(atob("${svg_base64}"), c => c.charCodeAt(0));
const text = new TextDecoder("utf-8", {fatal: true}).decode(bytes);
const problems = [];
const parsed = new DOMParser().parseFromString(text, "image/svg+xml");
if (parsed.getElementsByTagName("parsererror").length > 0) problems.push("the SVG does not parse");
const svg = document.importNode(parsed.documentElement, true);
document.getElementById("picture").appendChild(svg);
const width = svg.viewBox.baseVal.width, height = svg.viewBox.baseVal.height;
// Boxes as laid out, transforms (the rotated axis label) included.
const frame = svg.getBoundingClientRect();
const laid = e => { const r = e.getBoundingClientRect(); return {x: r.x - frame.x, y: r.y - frame.y, width: r.width, height: r.height}; };
const inside = e => { const b = laid(e); return b.width > 0 && b.height > 0 && b.x >= 0 && b.y >= 0 && b.x + b.width <= width + 0.5 &&
                    b.y + b.height <= height + 0.5; };
const overlap = (p, q) => { const a = laid(p), b = laid(q); return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height; };
const panels = [...svg.querySelectorAll("g.panel")];
const expected = [...variables, "Minimum distance"];
if (panels.length !== expected.length) problems.push(panels.length + " panels, expected " + expected.length);
expected.forEach((name, i) => {
  const panel = panels[i];
  if (!panel) return;
  const box = laid(panel);
  if (box.width < 100 || box.height < 100 || !inside(panel)) problems.push("panel " + name + " is too small or outside");
  const label = [...panel.querySelectorAll("text.axis-label")].find(t => t.textContent === name);
  if (!label || !inside(label)) problems.push("axis label " + name + " missing or outside");
  const ticks = [...panel.querySelectorAll("text.tick-label")];
  if (ticks.length < 3) problems.push("panel " + name + " has " + ticks.length + " tick labels");
  ticks.forEach(t => { if (!/^-?[0-9]+(\.[0-9]+)?$/.test(t.textContent)) problems.push("tick " + t.textContent); });
  for (let k = 1; k < ticks.length; ++k) {
    if (overlap(ticks[k - 1], ticks[k])) problems.push("ticks overlap in " + name);
  }
});
const texts = [...svg.querySelectorAll("text.sample-label, text.depth-label, text.title, text.legend, text.axis-label")];
texts.forEach(t => { if (!inside(t)) problems.push("label outside: " + t.textContent); });
for (let i = 0; i < texts.length; ++i) {
  for (let j = i + 1; j < texts.length; ++j) {
    if (overlap(texts[i], texts[j])) {
      problems.push("labels overlap: " + texts[i].textContent + " / " + texts[j].textContent);
    }
  }
}
if (svg.querySelectorAll("line.threshold").length !== 1) problems.push("no threshold line");
if (svg.querySelectorAll("path.weighted-mean").length !== variables.length) problems.push("weighted mean lines");
if (svg.querySelectorAll("path.mean").length !== variables.length) problems.push("mean lines");
const bands = svg.querySelectorAll("path.error-band").length;
if (band ? bands < variables.length : bands !== 0) problems.push(bands + " error bands");
if (band !== [...svg.querySelectorAll("text.legend")].some(t => t.textContent.startsWith("\u00b1"))) {
  problems.push("the legend of the error band");
}
const depths = svg.querySelectorAll("text.depth-label").length;
if (depth ? depths < 3 : depths !== 0) problems.push(depths + " depth ticks");
if (depth === (svg.querySelectorAll("text.sample-label").length > 0)) problems.push("sample names with a depth axis");
document.getElementById("result").textContent =
    problems.length === 0 ? "PLOT CHECK: OK" : "PLOT CHECK: FAIL " + problems.join("; ");
</script></body></html>
HTML

run_browser() {
  rm -rf "$work/profile"
  timeout 120 "$browser" --headless --disable-gpu --no-sandbox --user-data-dir="$work/profile" \
    --disable-background-networking --disable-component-update --disable-sync --no-first-run \
    --hide-scrollbars "$@" 2>/dev/null
}
result=$(run_browser --dump-dom "file://$work/check.html" | sed -n 's/.*<pre id="result">\([^<]*\)<.*/\1/p')
echo "${result:-PLOT CHECK: the page did not run}"
if [ -n "$screenshot" ]; then
  size=$(sed -n 's/.*<svg[^>]* width="\([0-9]*\)" height="\([0-9]*\)".*/\1,\2/p' "$work/plot.svg" | head -n 1)
  run_browser --window-size="${size:-1200,800}" --screenshot="$work/shot.png" "file://$work/plot.svg" >/dev/null
  cp "$work/shot.png" "$screenshot"
fi
[ "$result" = "PLOT CHECK: OK" ]
