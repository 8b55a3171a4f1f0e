import { readFileSync } from "node:fs";
import { expect, test } from "vitest";

// Read as a file (the runner starts in page/): it hands stylesheets to modules empty.
const css = readFileSync("src/styles.css", "utf8");

// The rules of the stylesheet whose declarations include `declaration`, as selector lists.
function selectorsWith(declaration: string): string[] {
  const rules = css.replace(/\/\*[\s\S]*?\*\//g, "").matchAll(/([^{}]+)\{([^{}]*)\}/g);
  return [...rules].filter(([, , body]) => body.includes(declaration)).map(([, selectors]) => selectors.trim());
}

test.each([
  ["a label inside the field", `<div class="field"><label for="f">Token</label><input id="f"></div>`, "label"],
  ["a field that is itself the label", `<label class="field"><span>Profile</span><select></select></label>`, "span"],
])("the field label look reaches %s", (_, markup, part) => {
  document.body.innerHTML = markup;
  const text = document.querySelector(`.field ${part}`)!;
  const looks = selectorsWith("font-size: 0.82rem");
  expect(looks.some((selectors) => text.matches(selectors))).toBe(true);
  expect(document.querySelector(".field select, .field input")!.matches(looks.join(","))).toBe(false);
});

// A list's window is a flex column: its rows must not take their share of a
// short window by shrinking below their content (titles printed over the row above).
test.each([
  ["a list that is its own window", `<section class="page"><section><ul class="rows window"><li>x</li></ul></section></section>`],
  ["a list inside a window", `<section class="page"><section><div class="window"><ul class="rows"><li>x</li></ul></div></section></section>`],
  ["a windowed list's spacer", `<ul class="rows window"><li class="spacer"></li></ul>`],
])("the rows of %s never shrink", (_, markup) => {
  document.body.innerHTML = markup;
  const row = document.querySelector(".rows > li")!;
  expect(selectorsWith("flex: none").some((selectors) => row.matches(selectors))).toBe(true);
});

// The page's text, its code and the display face, each with its fallbacks.
test.each([
  [":root", 'system-ui, "Segoe UI", sans-serif'],
  ["code", "ui-monospace, Consolas, monospace"],
  [".display", '"Marcellus SC", "Segoe UI", serif'],
])("%s is set in %s", (selector, fonts) => {
  expect(selectorsWith(`font-family: ${fonts};`)).toEqual([selector]);
});
