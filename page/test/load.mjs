// Loads a page module written in TypeScript into node for a test: strips the
// types with esbuild and imports the result from a data address.
import { readFile } from "node:fs/promises";
import { transform } from "esbuild";

export async function loadTs(url) {
  const source = await readFile(url, "utf8");
  const { code } = await transform(source, { loader: "ts", format: "esm", target: "es2022" });
  return import("data:text/javascript;base64," + Buffer.from(code).toString("base64") + "#" + Math.random());
}
