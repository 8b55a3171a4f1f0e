// Module start: the launcher's page code runs once, after the document is parsed.
import "./styles.css";
import { render } from "preact";
import { installEventHook } from "./lib/api";
import { initTheme } from "./theme/theme";
import { installContextMenu } from "./app/menu";
import { mountNotices } from "./app/notices";
import { startZoom } from "./app/zoom";
import { App } from "./app/App";
import { recordLongTasks } from "./app/perf";

if (import.meta.env.VITE_ORVEX_PERF) recordLongTasks();

// The launcher may deliver events as soon as the first subscription exists.
installEventHook();

initTheme();
installContextMenu();
mountNotices();
startZoom();

const mount = document.getElementById("app");
if (!mount) throw new Error("no #app element");
queueMicrotask(() => render(<App />, mount));
