// "New Category" at the foot of the feed tree, or in its place the input that names the new one.
import { useRef, useState, type KeyboardEvent } from 'react';
import { Plus } from 'lucide-react';
import { useFeedStore } from '../stores/feedStore';
import { useUiStore } from '../stores/uiStore';

export default function NewCategoryControl() {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const submitting = useRef(false);

  const submit = async () => {
    const name = text.trim();
    if (name === '' || submitting.current) return;
    submitting.current = true;
    try {
      const id = await useFeedStore.getState().createCategory(name);
      useUiStore.getState().toggleCategory(id);
      setText('');
      setOpen(false);
    } catch (error) {
      console.error(error);
    } finally {
      submitting.current = false;
    }
  };

  const keyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      void submit();
    } else if (event.key === 'Escape') {
      setOpen(false);
    }
  };

  if (open) {
    return (
      <input
        autoFocus
        placeholder="Category name"
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={keyDown}
        onBlur={() => {
          if (text.trim() === '') setOpen(false);
        }}
        className="w-full rounded border border-transparent bg-zinc-200 px-2 py-1 text-xs outline-none focus:border-zinc-400 dark:bg-zinc-700"
      />
    );
  }
  return (
    <button
      type="button"
      className="mt-1 flex w-full items-center gap-1.5 rounded px-2 py-1 text-xs text-zinc-500 hover:text-zinc-700 dark:text-zinc-400 dark:hover:text-zinc-300"
      onClick={() => setOpen(true)}
    >
      <Plus size={12} />
      New Category
    </button>
  );
}
