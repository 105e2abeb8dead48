// Thin caching progress track whose blue fill eases to each new share.
export default function ProgressBar({ current, total }: { current: number; total: number }) {
  const share = total > 0 ? Math.min(1, current / total) : 0;
  return (
    <div className="h-1 w-full overflow-hidden rounded-full bg-zinc-200 dark:bg-zinc-700">
      <div
        className="h-full rounded-full bg-blue-500 transition-all duration-300"
        style={{ width: `${share * 100}%` }}
      />
    </div>
  );
}
