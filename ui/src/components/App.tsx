// The application root: the main layout (its panes come with the views).
export default function App() {
  return <div className="flex h-full" />;
}
