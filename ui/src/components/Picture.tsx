// A picture from the network (a feed's icon, an entry's thumbnail) that takes no room once it
// fails to load: offline, or with an icon service out of reach, the page would show empty frames.
import type { ImgHTMLAttributes } from 'react';

export default function Picture(props: ImgHTMLAttributes<HTMLImageElement>) {
  // Keyed by address, so a new picture in the same place starts out visible again.
  return (
    <img
      key={String(props.src)}
      {...props}
      onError={(event) => {
        event.currentTarget.hidden = true;
      }}
    />
  );
}
