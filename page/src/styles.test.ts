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
