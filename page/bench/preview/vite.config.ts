// Builds the view preview used to measure and look at the Versions and Mods views
// in the real launcher:
//   npx vite build --config bench/preview/vite.config.ts --outDir <folder>
// then configure a launcher build with -DORVEX_PAGE_DIST=<folder>.
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

const here = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig({
  root: here,
  base: "/",
  publicDir: fileURLToPath(new URL("../../public", import.meta.url)),
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  build: {
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
  },
});
