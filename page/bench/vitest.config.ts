/// <reference types="vitest/config" />
// Run by hand: npx vitest run --config bench/vitest.config.ts
import { defineConfig } from "vite";

export default defineConfig({
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  test: {
    environment: "happy-dom",
    include: ["bench/**/*.bench-run.tsx"],
    testTimeout: 300_000,
  },
});
