// Release notes as the Play view shows them: the newest section of a
// CHANGELOG-style text, with a tiny subset of markdown. Everything is built as
// elements with text children, so nothing in the notes can become markup.
import type { ComponentChildren, JSX } from "preact";

const WHATS_NEW = /^#{1,2}\s+what['’]?s\s+new/i;
const HEADING_1_2 = /^#{1,2}\s/;
const RULE = /^-{3,}$/;

/** The first section of the notes: a leading "What's new" title is dropped, the next title or rule ends it. */
export function notesSection(notes: string): string {
  const lines = notes.replace(/\r/g, "").split("\n");
  const kept: string[] = [];
  let entered = false;
  for (const line of lines) {
    const t = line.trim();
    if (!entered) {
      if (HEADING_1_2.test(t) && WHATS_NEW.test(t)) continue;
    } else if (HEADING_1_2.test(t) || RULE.test(t)) {
      break;
    }
    kept.push(line);
    if (t !== "") entered = true;
  }
  return kept.join("\n").trim();
}

export type Block =
  | { kind: "heading"; text: string }
  | { kind: "list"; items: string[] }
  | { kind: "paragraph"; text: string };

/** Splits a section into headings, bulleted lists and paragraphs. */
export function notesBlocks(section: string): Block[] {
  const blocks: Block[] = [];
  let paragraph: string[] | null = null;
  let list: string[] | null = null;
  const closeParagraph = () => {
    if (paragraph) blocks.push({ kind: "paragraph", text: paragraph.join(" ") });
    paragraph = null;
  };
  const closeList = () => {
    if (list) blocks.push({ kind: "list", items: list });
    list = null;
  };
  for (const raw of section.split("\n")) {
    const line = raw.trim();
    const heading = /^#{1,6}\s+(.*)$/.exec(line);
    const item = /^[-*]\s+(.*)$/.exec(line);
    if (heading) {
      closeParagraph();
      closeList();
      blocks.push({ kind: "heading", text: heading[1] });
    } else if (item) {
      closeParagraph();
      (list ??= []).push(item[1]);
    } else if (line !== "") {
      closeList();
      (paragraph ??= []).push(line);
    } else {
      closeParagraph();
      closeList();
    }
  }
  closeParagraph();
  closeList();
  return blocks;
}

// Code spans stand in the text as one private-use character each while bold
// is looked for, so a bold run may hold code but never cut through it.
const MARK = "\uE000";

function bold(text: string, codes: string[]): ComponentChildren[] {
  const out: ComponentChildren[] = [];
  let last = 0;
  for (const m of text.matchAll(/\*\*([^*]*)\*\*/g)) {
    out.push(...spans(text.slice(last, m.index), codes));
    out.push(<strong>{spans(m[1], codes)}</strong>);
    last = m.index + m[0].length;
  }
  out.push(...spans(text.slice(last), codes));
  return out;
}

function spans(text: string, codes: string[]): ComponentChildren[] {
  const out: ComponentChildren[] = [];
  const parts = text.split(new RegExp(`${MARK}(\\d+)${MARK}`));
  parts.forEach((part, i) => {
    if (i % 2 === 0) {
      if (part) out.push(part);
    } else {
      out.push(<code>{bold(codes[Number(part)], [])}</code>);
    }
  });
  return out;
}

/** Links become their text, `code` code and **bold** bold. */
export function inline(text: string): ComponentChildren[] {
  const plain = text.replace(/\[([^\]]*)\]\(([^)]*)\)/g, "$1").replace(new RegExp(MARK, "g"), "");
  const codes: string[] = [];
  const marked = plain.replace(/`([^`]*)`/g, (_, code: string) => `${MARK}${codes.push(code) - 1}${MARK}`);
  return bold(marked, codes);
}

export function Notes({ blocks }: { blocks: Block[] }): JSX.Element {
  return (
    <>
      {blocks.map((b) =>
        b.kind === "heading" ? (
          <h4>{inline(b.text)}</h4>
        ) : b.kind === "list" ? (
          <ul>
            {b.items.map((item) => (
              <li>{inline(item)}</li>
            ))}
          </ul>
        ) : (
          <p>{inline(b.text)}</p>
        ),
      )}
    </>
  );
}
