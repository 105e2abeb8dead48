// Mounts a React tree into the test document and unmounts it again, inside act().
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted {
  /** What the page shows: the tree's own element and the overlays drawn beside it. */
  container: HTMLElement;
  unmount: () => Promise<void>;
}

export async function mount(node: ReactNode): Promise<Mounted> {
  const container = document.createElement('div');
  document.body.appendChild(container);
  let root: Root | null = createRoot(container);
  await act(async () => root!.render(node));
  return {
    // Overlays are drawn at the end of the document, outside the tree's element.
    container: document.body,
    unmount: async () => {
      if (!root) return;
      const r = root;
      root = null;
      await act(async () => r.unmount());
      container.remove();
    },
  };
}

/** Runs a DOM action inside act() and lets the promise chains it starts settle. */
export async function acting(action: () => unknown): Promise<void> {
  await act(async () => {
    action();
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}

export function byText(root: ParentNode, selector: string, text: string): HTMLElement {
  const found = [...root.querySelectorAll<HTMLElement>(selector)].find(
    (element) => element.textContent?.trim() === text,
  );
  if (!found) throw new Error(`no ${selector} with text "${text}"`);
  return found;
}

export function key(target: EventTarget, init: KeyboardEventInit): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

/** Types into a controlled field the way React notices. */
export function type(field: HTMLInputElement, text: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  setter.call(field, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
}
