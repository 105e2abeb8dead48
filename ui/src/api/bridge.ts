// The page side of the backend bridge: thin wrappers over the IPC object the program injects.

/** The object the program's framework injects into its own page before any script runs. */
export interface QuillpostIpc {
  invoke(cmd: string, args?: object, options?: object): Promise<unknown>;
  transformCallback(fn: (arg: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  unregisterListener(event: string, eventId: number): void;
}

declare global {
  interface Window {
    __QUILLPOST_IPC__: QuillpostIpc;
  }
}

/** What a handler of a backend event receives. */
export interface BackendEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

function ipc(): QuillpostIpc {
  return window.__QUILLPOST_IPC__;
}

/** Calls a backend command; rejects with the backend's error value (a text) as it came. */
export function invoke<T = unknown>(cmd: string, args: object = {}, options?: object): Promise<T> {
  return ipc().invoke(cmd, args, options) as Promise<T>;
}

export async function unlisten(event: string, eventId: number): Promise<void> {
  // The page-side registry first, so the handler stops at once even while the backend call is pending.
  ipc().unregisterListener(event, eventId);
  await invoke('plugin:event|unlisten', { event, eventId });
}

/** Subscribes to a backend event; resolves, once the backend answered, to the matching unsubscribe. */
export async function listen<T = unknown>(
  event: string,
  handler: (event: BackendEvent<T>) => void,
): Promise<UnlistenFn> {
  const handlerId = ipc().transformCallback(handler as (arg: unknown) => void);
  const eventId = await invoke<number>('plugin:event|listen', {
    event,
    target: { kind: 'Any' },
    handler: handlerId,
  });
  return () => unlisten(event, eventId);
}

/** Asks the shell plugin to open a URL with the desktop's handler (or the named program). */
export function openUrl(url: string, program?: string): Promise<void> {
  const args = program === undefined ? { path: url } : { path: url, with: program };
  return invoke<void>('plugin:shell|open', args);
}
