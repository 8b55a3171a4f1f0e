// Start-up benchmark builds only (VITE_ORVEX_PERF=1): notes every task over
// 50 ms on the page's thread during start-up in window.__orvexLongTasks.
export type LongTask = { start: number; duration: number };

export function recordLongTasks(forMs = 5000) {
  const found: LongTask[] = [];
  (window as unknown as { __orvexLongTasks: LongTask[] }).__orvexLongTasks = found;
  if (PerformanceObserver.supportedEntryTypes?.includes("longtask")) {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) found.push({ start: e.startTime, duration: e.duration });
    }).observe({ type: "longtask", buffered: true });
    return;
  }
  // Without long-task entries (WebKit): a chain of tiny tasks; a gap of over
  // 50 ms between two links is a task (script, style, layout or paint) that
  // held the thread that long.
  const channel = new MessageChannel();
  let last = performance.now();
  const end = last + forMs;
  channel.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > 50) found.push({ start: last, duration: now - last });
    last = now;
    if (now < end) channel.port2.postMessage(0);
    else channel.port1.close();
  };
  channel.port2.postMessage(0);
}
