import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import ConfirmDialog from '../src/components/ConfirmDialog';
import ContextMenu, { type ContextMenuItem } from '../src/components/ContextMenu';
import { acting, byText, key, mount, type Mounted } from './support/render';

let mounted: Mounted | null = null;
afterEach(async () => {
  await mounted?.unmount();
  mounted = null;
});

function press(target: Element): void {
  target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
}

describe('ContextMenu', () => {
  async function openMenu(items: ContextMenuItem[]) {
    const onClose = vi.fn();
    mounted = await mount(<ContextMenu x={1150} y={40} items={items} onClose={onClose} />);
    return { onClose, box: mounted.container.querySelector<HTMLElement>('[role=menu]')! };
  }

  it('sits at the pointer above every other layer, even past the window edge', async () => {
    const { box } = await openMenu([{ label: 'Rename', icon: null, action: () => {} }]);
    expect(box.style.left).toBe('1150px');
    expect(box.style.top).toBe('40px');
    // The box stands on a clear layer over the whole window, which takes any press behind it.
    expect(box.parentElement!.className).toContain('z-[200]');
    expect(box.parentElement!.className).toContain('inset-0');
  });

  it('closes on a press outside or on Escape, and stays for a press in its padding', async () => {
    const action = vi.fn();
    const { onClose, box } = await openMenu([{ label: 'Rename', icon: null, action }]);
    await acting(() => press(box));
    expect(onClose).not.toHaveBeenCalled();
    await acting(() => press(document.body));
    expect(onClose).toHaveBeenCalledTimes(1);
    await acting(() => key(document.body, { key: 'Escape' }));
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(action).not.toHaveBeenCalled();
  });

  it('runs an enabled item and closes at once; a disabled one does nothing', async () => {
    let finish: () => void = () => {};
    const slow = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const inert = vi.fn();
    const { onClose, box } = await openMenu([
      { label: 'Download news', icon: null, action: inert, disabled: true },
      { label: 'Reload content', icon: null, action: slow },
    ]);
    await acting(() => byText(box, 'button', 'Download news').click());
    expect(inert).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    await acting(() => byText(box, 'button', 'Reload content').click());
    expect(slow).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
    finish();
  });

  it.each([
    ['throws', () => { throw new Error('boom'); }],
    ['rejects later', () => Promise.reject(new Error('late'))],
  ])('still closes when the action %s, without a page error', async (_name, action) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { onClose, box } = await openMenu([{ label: 'Copy link', icon: null, action }]);
    await acting(() => byText(box, 'button', 'Copy link').click());
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(logged).toHaveBeenCalled();
    logged.mockRestore();
  });
});

describe('ConfirmDialog', () => {
  const actions = [
    { label: 'Remove', value: 'remove', variant: 'danger' as const },
    { label: 'Cancel', value: 'cancel' },
  ];

  async function openDialog(open = true) {
    const calls: string[] = [];
    mounted = await mount(
      <ConfirmDialog
        open={open}
        title="Remove Feed"
        message={'line one\nline two'}
        actions={actions}
        onAction={(value) => calls.push(`action:${value}`)}
        onClose={() => calls.push('close')}
      />,
    );
    return calls;
  }

  it('calls onAction with the value, then onClose', async () => {
    const calls = await openDialog();
    await acting(() => byText(document.body, 'button', 'Remove').click());
    expect(calls).toEqual(['action:remove', 'close']);
  });

  it('Escape calls only onClose; the backdrop keeps it open', async () => {
    const calls = await openDialog();
    const backdrop = document.querySelector<HTMLElement>('[role=dialog]')!.parentElement!;
    expect(backdrop.className).toContain('z-[100]');
    await acting(() => backdrop.click());
    expect(calls).toEqual([]);
    await acting(() => key(window, { key: 'Escape' }));
    expect(calls).toEqual(['close']);
  });

  it('keeps the message lines and draws nothing while closed, deaf to Escape', async () => {
    let calls = await openDialog();
    const message = byText(document.body, 'p', 'line one\nline two');
    expect(message.className).toContain('whitespace-pre-wrap');
    await mounted!.unmount();

    calls = await openDialog(false);
    expect(document.querySelector('[role=dialog]')).toBeNull();
    await acting(() => key(window, { key: 'Escape' }));
    expect(calls).toEqual([]);
  });
});

describe('Escape with overlays stacked', () => {
  function Stack({ closed }: { closed: string[] }) {
    const [menu, setMenu] = useState(true);
    const [question, setQuestion] = useState(true);
    return (
      <>
        {menu && <ContextMenu x={0} y={0} items={[]} onClose={() => (closed.push('menu'), setMenu(false))} />}
        <ConfirmDialog
          open={question}
          title="Move database"
          message=""
          actions={[]}
          onAction={() => {}}
          onClose={() => (closed.push('question'), setQuestion(false))}
        />
      </>
    );
  }

  it('closes the topmost one per press, whatever order they opened in', async () => {
    const closed: string[] = [];
    mounted = await mount(<Stack closed={closed} />);
    await acting(() => key(document.body, { key: 'Escape' }));
    expect(closed).toEqual(['menu']);
    await acting(() => key(document.body, { key: 'Escape' }));
    expect(closed).toEqual(['menu', 'question']);
    await acting(() => key(document.body, { key: 'Escape' }));
    expect(closed).toEqual(['menu', 'question']);
  });
});

// Nothing behind the topmost overlay takes the focus, so no key reaches what lies behind it.
describe('the focus with overlays open', () => {
  function Page() {
    const [layers, setLayers] = useState<string[]>([]);
    const open = (name: string) => setLayers((shown) => [...shown, name]);
    const close = (name: string) => setLayers((shown) => shown.filter((shown) => shown !== name));
    return (
      <>
        <button type="button" onClick={() => open('question')}>
          Behind
        </button>
        <button type="button" onClick={() => open('menu')}>
          Also behind
        </button>
        <ConfirmDialog
          open={layers.includes('question')}
          title="Remove Feed"
          message=""
          actions={[{ label: 'Cancel', value: 'cancel' }]}
          onAction={() => {}}
          onClose={() => close('question')}
        />
        {layers.includes('menu') && (
          <ContextMenu x={0} y={0} items={[{ label: 'Rename', icon: null, action: () => {} }]} onClose={() => close('menu')} />
        )}
      </>
    );
  }
  const button = (label: string) => byText(document.body, 'button', label);
  const focused = () => document.activeElement?.textContent?.trim() || document.activeElement?.getAttribute('role') || 'box';

  it.each([
    ['a question', ['question']],
    ['a menu', ['menu']],
    ['a menu over a question', ['question', 'menu']],
  ])('%s takes the focus from behind, keeps it, and gives it back when closed', async (_name, opened) => {
    mounted = await mount(<Page />);
    button('Behind').focus();
    for (const layer of opened) await acting(() => (layer === 'menu' ? button('Also behind') : button('Behind')).click());
    const top = opened.at(-1) === 'menu' ? '[role=menu]' : '[role=dialog]';
    const inTop = () => document.querySelector(top)!.parentElement!.contains(document.activeElement);
    expect(inTop()).toBe(true);
    expect(document.activeElement?.tagName).not.toBe('BUTTON'); // no choice is preselected
    // What Tab or a script would focus behind the overlay, the lower question included.
    for (const label of ['Behind', 'Also behind', ...(opened.length > 1 ? ['Cancel'] : [])]) {
      await acting(() => button(label).focus());
      expect(inTop(), `focus on "${label}"`).toBe(true);
    }
    // Inside the topmost overlay the focus moves freely.
    const own = opened.at(-1) === 'menu' ? 'Rename' : 'Cancel';
    await acting(() => button(own).focus());
    expect(focused()).toBe(own);
    for (let i = opened.length; i > 0; i--) await acting(() => key(document.body, { key: 'Escape' }));
    expect(focused()).toBe('Behind');
  });
});
