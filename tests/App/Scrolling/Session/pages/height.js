// The page's whole height, for the test to ask the browser for a picture that tall.
addEventListener("load",()=>{document.documentElement.dataset.height=document.documentElement.scrollHeight})
