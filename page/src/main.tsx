// Module start: the launcher's page code runs once, after the document is parsed.
import "@fontsource/marcellus-sc/400.css";
import "./styles.css";
import { render } from "preact";
import { installEventHook } from "./lib/api";
import { Alive } from "./alive";

// The launcher may deliver events as soon as the first subscription exists.
installEventHook();

const mount = document.getElementById("app");
if (!mount) throw new Error("no #app element");
queueMicrotask(() => render(<Alive />, mount));
